// Top-level windows of the view that the model does not hold as frames
// (message boxes, the help window) draw the same frame as the model's
// frames: border, title bar with the title and a system-menu button. So
// every window of the program has one frame style, with or without a
// window manager (which is asked for no decoration).
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#include "platform/qt/qtview_internal.h"

namespace qtview {

namespace {

// The 1 asks only for an atom that already exists, so a name nobody has used yet gives
// XCB_ATOM_NONE instead of being created. Each call waits for the server's answer.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, (uint16_t)strlen(name), name), nullptr);
    xcb_atom_t a = r ? r->atom : (xcb_atom_t)XCB_ATOM_NONE;
    free(r);
    return a;
}

// The window a running manager names in a property of the root window.
xcb_window_t CheckWindow(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t found = 0;
    // Only a single 32-bit window id is accepted. A missing property, another type or an error
    // reply, as for a window that no longer exists, gives 0.
    if (r && r->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(r) == 4)
        memcpy(&found, xcb_get_property_value(r), 4);
    free(r);
    return found;
}

// Ends a move or size the window manager was asked for (an EWMH
// _NET_WM_MOVERESIZE cancel; a manager without it ignores the message).
void CancelManagerMove(QWidget* w) {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Off X11 there is no connection and nothing to cancel.
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_atom_t moveResize = Atom(c, "_NET_WM_MOVERESIZE");
    if (!screen || moveResize == XCB_ATOM_NONE) return;
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = (xcb_window_t)w->winId();
    ev.type = moveResize;
    ev.data.data32[2] = 11;  // _NET_WM_MOVERESIZE_CANCEL
    ev.data.data32[3] = 1;   // the first button
    ev.data.data32[4] = 1;   // asked by a normal program
    // The message goes to the root window with the substructure masks, because that is where a
    // window manager listens for such requests. The event's window field names the widget that is
    // meant.
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   (const char*)&ev);
    // xcb buffers its requests, so without the flush the cancel could wait until something else is
    // sent.
    xcb_flush(c);
}

}  // namespace

bool WindowManagerRunning() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return true;  // not X: the desktop manages windows
    xcb_connection_t* c = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) return true;
    xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    // If the atom does not exist, no manager can have set the property on this display.
    if (check == XCB_ATOM_NONE) return false;
    // Two steps: the root property names a child window, and that child must carry the same
    // property naming itself.
    xcb_window_t child = CheckWindow(c, screen->root, check);
    // A manager that has gone leaves a stale property: its window is gone too.
    return child && CheckWindow(c, child, check) == child;
}

void PaintFrameButton(QPainter& p, QRect r) {
    p.fillRect(r, SysColor(SYSCLR_BUTTONMIDDLE));
    p.setPen(SysColor(SYSCLR_BUTTONLIGHT));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(SysColor(SYSCLR_BUTTONDARK));
    // The dark lines come last, so the top right and bottom left corners, shared with the light
    // lines, end up dark.
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// Draws from 0,0 and takes only the size from all, so the painter's origin must be the window's
// corner. The outermost pixel line of the border is then overdrawn, light at the top and left,
// dark at the bottom and right.
void PaintFrameBorder(QPainter& p, QRect all, int b, bool active) {
    if (b <= 0) return;
    QColor edge = SysColor(active ? SYSCLR_ACTIVEBORDER : SYSCLR_INACTIVEBORDER);
    int w = all.width(), h = all.height();
    p.fillRect(QRect(0, 0, w, b), edge);
    p.fillRect(QRect(0, h - b, w, b), edge);
    p.fillRect(QRect(0, 0, b, h), edge);
    p.fillRect(QRect(w - b, 0, b, h), edge);
    p.setPen(SysColor(SYSCLR_BUTTONLIGHT));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(SysColor(SYSCLR_BUTTONDARK));
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
}

// The caption centred when it fits, else cut at its end with an ellipsis.
void PaintCaption(QPainter& p, QRect caption, const QString& title, bool active) {
    p.fillRect(caption, SysColor(active ? SYSCLR_ACTIVETITLE : SYSCLR_INACTIVETITLE));
    p.setPen(SysColor(active ? SYSCLR_ACTIVETITLETEXT : SYSCLR_INACTIVETITLETEXT));
    QRect text = caption.adjusted(4, 0, -4, 0);
    QString shown = p.fontMetrics().elidedText(title, Qt::ElideRight, text.width());
    // elidedText returns the title unchanged when it fits, so comparing the two strings tells
    // whether it was cut.
    Qt::Alignment a = (shown == title ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    p.drawText(text, a | Qt::TextSingleLine, shown);
}

void PaintSysMenuButton(QPainter& p, QRect s) {
    PaintFrameButton(p, s);
    p.fillRect(QRect(s.left() + 4, s.center().y() - 1, s.width() - 8, 3), SysColor(SYSCLR_BUTTONDARK));
}

DrawnFrame::DrawnFrame(QWidget* parent, bool sizable)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), sizable(sizable) {
    setMouseTracking(true);
    int b = Border();
    // The margins keep a layout set on the dialog clear of the border and title bar that
    // paintEvent draws. They are taken once, here.
    setContentsMargins(b, b + TitleHeight(), b, b);
}

int DrawnFrame::Border() const {
    return (int)WinQuerySysValue(HWND_DESKTOP, sizable ? SV_CXSIZEBORDER : SV_CXDLGFRAME);
}

int DrawnFrame::TitleHeight() const { return (int)WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR); }

QRect DrawnFrame::SysMenuRect() const {
    int b = Border(), t = TitleHeight();
    return QRect(b, b, t, t);
}

QRect DrawnFrame::CaptionRect() const {
    int b = Border(), t = TitleHeight();
    // The caption fills what the button leaves between the borders. With width 300, border 4 and
    // title height 20 it starts at 24 and is 300 - 8 - 20 = 272 wide, ending where the right
    // border begins.
    return QRect(b + t, b, width() - 2 * b - t, t);
}

void DrawnFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    bool active = isActiveWindow();
    // The background covers the whole window, so it has to be painted before the border, caption
    // and button.
    p.fillRect(rect(), SysColor(SYSCLR_DIALOGBACKGROUND));
    PaintFrameBorder(p, rect(), Border(), active);
    PaintCaption(p, CaptionRect(), windowTitle(), active);
    PaintSysMenuButton(p, SysMenuRect());
}

Qt::Edges DrawnFrame::EdgesAt(QPoint pos) const {
    if (!sizable) return {};
    // The grab zone is at least 4 pixels wide, even where the drawn border is thinner. Near a
    // corner two edges are set, so both directions are sized together.
    int b = std::max(Border(), 4);
    Qt::Edges e;
    if (pos.x() < b) e |= Qt::LeftEdge;
    if (pos.x() >= width() - b) e |= Qt::RightEdge;
    if (pos.y() < b) e |= Qt::TopEdge;
    if (pos.y() >= height() - b) e |= Qt::BottomEdge;
    return e;
}

void DrawnFrame::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    QPoint pos = e->position().toPoint();
    // Edges are tested first, so where the grab zone overlaps the button or caption, a press sizes
    // the window.
    if (Qt::Edges edges = EdgesAt(pos)) {
        drag.Press(this, e, edges);
        return;
    }
    if (SysMenuRect().contains(pos)) {
        QMenu menu(this);
        QAction* close = menu.addAction("&Close\tAlt+F4");
        // exec waits until the menu closes and returns null when nothing was chosen, so only the
        // Close entry rejects the dialog.
        if (menu.exec(mapToGlobal(SysMenuRect().bottomLeft() + QPoint(0, 1))) == close) reject();
        return;
    }
    if (CaptionRect().contains(pos)) drag.Press(this, e, {});
}

void DrawnFrame::mouseDoubleClickEvent(QMouseEvent* e) {
    if (SysMenuRect().contains(e->position().toPoint())) reject();
}

void DrawnFrame::mouseMoveEvent(QMouseEvent* e) { drag.Move(this, e, QSize(80, 60)); }

void DrawnFrame::mouseReleaseEvent(QMouseEvent*) { drag.Release(this); }

// Starts a move when pressedEdges is empty, else a resize. The window system is asked first. If it
// accepts, the state is Asked and Move does nothing; if it refuses or there is no window handle,
// the state is Following and Move sets the geometry itself. The start point and geometry are
// stored for that case.
void FrameDrag::Press(QWidget* w, QMouseEvent* e, Qt::Edges pressedEdges) {
    edges = pressedEdges;
    start = e->globalPosition().toPoint();
    geometry = w->geometry();
    QWindow* handle = w->windowHandle();
    bool asked = handle && (edges ? handle->startSystemResize(edges) : handle->startSystemMove());
    state = asked ? Asked : Following;
}

bool FrameDrag::Move(QWidget* w, QMouseEvent* e, QSize minimum) {
    if (state != Following) return false;
    // Each step is worked out from the geometry at the press and the total distance since then,
    // not from the previous step, so clamping at the minimum does not make the window drift from
    // the pointer.
    w->setGeometry(DraggedGeometry(geometry, e->globalPosition().toPoint() - start, edges, minimum));
    return true;
}

void FrameDrag::Release(QWidget* w) {
    // The button is up, so a move or size handed to the window manager must not go on.
    if (state == Asked) CancelManagerMove(w);
    state = Idle;
}

// A plain move ignores the minimum. When sizing, the edge opposite the dragged one stays put and
// the dragged one stops short of it. With left 100, right 299 and minimum width 80, dragging the
// left edge by 150 gives min(250, 219) = 219. QRect's right is the last pixel inside, so the
// window is then 81 wide.
QRect DraggedGeometry(QRect g, QPoint d, Qt::Edges edges, QSize minimum) {
    if (!edges) return g.translated(d);
    int w = minimum.width(), h = minimum.height();
    if (edges & Qt::LeftEdge) g.setLeft(std::min(g.left() + d.x(), g.right() - w));
    if (edges & Qt::RightEdge) g.setRight(std::max(g.right() + d.x(), g.left() + w));
    if (edges & Qt::TopEdge) g.setTop(std::min(g.top() + d.y(), g.bottom() - h));
    if (edges & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + d.y(), g.top() + h));
    return g;
}

// A window that is shown takes the keyboard: without a window manager
// nobody else gives it.
void DrawnFrame::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
    QPointer<DrawnFrame> self(this);
    // Activates once more from the event loop, after the show event has been handled. By then the
    // dialog may be hidden or deleted, hence the visibility test and the QPointer.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) self->activateWindow();
    });
}

void DrawnFrame::changeEvent(QEvent* e) {
    // paintEvent reads the active state and the title itself, so a change of either needs a
    // repaint to show.
    if (e->type() == QEvent::ActivationChange || e->type() == QEvent::WindowTitleChange) update();
    QDialog::changeEvent(e);
}

}  // namespace qtview
