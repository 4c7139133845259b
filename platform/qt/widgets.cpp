// Widgets that show the model's windows: frames drawing their own PM-style
// frame controls, surfaces of program windows, and the standard controls
// as real Qt widgets that report what the user does as PM input.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstring>
#include "platform/gpi_internal.h"
#include "platform/pmdrag.h"
#include "platform/qt/qtview_internal.h"
#include "platform/view.h"

namespace qtview {

namespace {

// KindOf picks one of these from a window's class and style, and CreateWidgetFor and MakeControl
// act on it. W_SURFACE is the fallback for a class name KindOf does not recognise, so a program's
// own classes end up on a surface.
enum Kind { W_FRAME, W_SURFACE, W_PUSH, W_CHECK, W_RADIO, W_GROUP, W_LABEL, W_ENTRY, W_LIST, W_COMBO, W_SPIN, W_SLIDER, W_MLE, W_SCROLL };

std::string ClassOf(HWND hwnd) {
    char cls[64];
    PmQueryClassName(hwnd, sizeof cls, cls);
    return cls;
}

ULONG StyleOf(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE); }

// Shared by mouse and key messages. Modifiers without a KC_ bit here, such as Meta or the keypad
// flag, are dropped.
USHORT KeyModifiers(Qt::KeyboardModifiers m) {
    USHORT kc = 0;
    if (m & Qt::ShiftModifier) kc |= KC_SHIFT;
    if (m & Qt::ControlModifier) kc |= KC_CTRL;
    if (m & Qt::AltModifier) kc |= KC_ALT;
    return kc;
}

// Returns 0 for a key without a virtual key, and KeyMessage then depends on the character alone.
// Function keys are mapped by offset, so Key_F3 gives VK_F1 + 2; this relies on both ranges being
// consecutive.
USHORT VirtualKey(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return (USHORT)(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Escape: return VK_ESC;
    case Qt::Key_Return: return VK_NEWLINE;
    case Qt::Key_Enter: return VK_ENTER;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Backtab: return VK_BACKTAB;
    case Qt::Key_Backspace: return VK_BACKSPACE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PAGEUP;
    case Qt::Key_PageDown: return VK_PAGEDOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CTRL;
    case Qt::Key_Alt: return VK_ALT;
    default: return 0;
    }
}

// ---- Frames

class FrameWidget : public QWidget {
public:
    // The window is frameless, so paintEvent has to draw the border and title bar. Mouse tracking
    // makes mouseMoveEvent run with no button down, which the resize cursors need.
    explicit FrameWidget(HWND h) : hwnd(h) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    HWND hwnd;
    // True while SyncWidget pushes the model's state into this widget. ReportGeometry and the
    // window-state branch of changeEvent stay quiet meanwhile, so a change made by the model is
    // not sent back to it as the user's.
    bool applying = false;

    // Asked of the model at each call, so there is no cached copy to refresh when the frame's
    // flags change.
    ULONG Fcf() const {
        BOOL mn, mx;
        ULONG fcf = 0;
        PmQueryFrame(hwnd, &mn, &mx, &fcf);
        return fcf;
    }
    bool Has(ULONG id) const { return WinWindowFromID(hwnd, id) != 0; }
    // The flags are tested in order, so a frame with several border styles gets the sizing
    // border's width first, then the dialog border's. The title bar geometry starts from this
    // value.
    int Border() const {
        ULONG fcf = Fcf();
        if (fcf & FCF_SIZEBORDER) return (int)WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
        if (fcf & FCF_DLGBORDER) return (int)WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
        if (fcf & FCF_BORDER) return (int)WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
        return 0;
    }
    // Zero without a title bar child. The rectangles derived from TitleRect then have no height,
    // so hit tests on them fail.
    int TitleH() const { return Has(FID_TITLEBAR) ? (int)WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) : 0; }
    // The strip inside the border: with a border of 4 and a width of 300 it starts at (4, 4) and
    // is 292 wide.
    QRect TitleRect() const {
        int b = Border();
        return QRect(b, b, width() - 2 * b, TitleH());
    }
    // A square at the left end of the title bar. Without a system menu or title it is a null
    // rectangle, which contains no point and which paintEvent and CaptionRect test for.
    QRect SysMenuRect() const {
        QRect t = TitleRect();
        return Has(FID_SYSMENU) && t.height() ? QRect(t.left(), t.top(), t.height(), t.height()) : QRect();
    }
    int Buttons() const {
        if (!Has(FID_MINMAX)) return 0;
        ULONG fcf = Fcf();
        return ((fcf & FCF_MINBUTTON) ? 1 : 0) + ((fcf & FCF_MAXBUTTON) ? 1 : 0);
    }
    // QRect::right() is the last pixel inside, hence the + 1. For a title starting at 4, 292 wide
    // and 20 high, right() is 295: button 0 starts at 276 and ends at 295, button 1 starts at 256.
    QRect ButtonRect(int i) const {  // 0 = rightmost
        QRect t = TitleRect();
        int s = t.height();
        return QRect(t.right() + 1 - s * (i + 1), t.top(), s, s);
    }
    // What the system menu and the buttons leave over. With the same title, a system menu on 4 to
    // 23 and two buttons, left is 24 and right is 255, giving a caption 232 wide.
    QRect CaptionRect() const {
        QRect t = TitleRect();
        QRect s = SysMenuRect();
        int left = s.isNull() ? t.left() : s.right() + 1;
        int right = t.right() - Buttons() * t.height();
        return QRect(left, t.top(), right - left + 1, t.height());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        bool active = isActiveWindow();
        // WA_OpaquePaintEvent tells Qt not to clear the background, so the whole rectangle must be
        // filled before the parts are drawn over it.
        p.fillRect(rect(), SysColor(SYSCLR_DIALOGBACKGROUND));
        PaintFrameBorder(p, rect(), Border(), active);
        if (TitleH()) {
            PaintCaption(p, CaptionRect(), Text(hwnd), active);
            if (!SysMenuRect().isNull()) PaintSysMenuButton(p, SysMenuRect());
            ULONG fcf = Fcf();
            int i = 0;
            BOOL mn = FALSE, mx = FALSE;
            ULONG f;
            PmQueryFrame(hwnd, &mn, &mx, &f);
            // Slots are handed out from the right, maximise first; i advances only for a button
            // that exists, so minimise takes slot 0 when it is alone. mousePressEvent numbers the
            // slots the same way and must change together with this.
            if (Buttons() && (fcf & FCF_MAXBUTTON)) {
                QRect r = ButtonRect(i++);
                PaintFrameButton(p, r);
                p.setPen(SysColor(SYSCLR_MENUTEXT));
                // A maximised frame shows two overlapping squares for restore, otherwise a single
                // one for maximise.
                if (mx) {
                    p.drawRect(r.adjusted(8, 5, -5, -8));
                    p.drawRect(r.adjusted(5, 8, -8, -5));
                } else {
                    p.drawRect(r.adjusted(5, 5, -6, -6));
                }
            }
            if (Buttons() && (fcf & FCF_MINBUTTON)) {
                QRect r = ButtonRect(i++);
                PaintFrameButton(p, r);
                p.fillRect(QRect(r.center().x() - 2, r.center().y() - 2, 5, 5), SysColor(SYSCLR_MENUTEXT));
            }
        }
    }

    // Empty unless the frame has a sizing border. The grab zone is at least 4 pixels even where
    // the border is thinner, and a corner yields two flags: at width 300 and b of 4, x from 296 up
    // is the right edge.
    Qt::Edges EdgesAt(QPoint pos) const {
        if (!(Fcf() & FCF_SIZEBORDER)) return {};
        int b = std::max(Border(), 4);
        Qt::Edges e;
        if (pos.x() < b) e |= Qt::LeftEdge;
        if (pos.x() >= width() - b) e |= Qt::RightEdge;
        if (pos.y() < b) e |= Qt::TopEdge;
        if (pos.y() >= height() - b) e |= Qt::BottomEdge;
        return e;
    }

    void mousePressEvent(QMouseEvent* e) override {
        QPoint pos = e->position().toPoint();
        if (e->button() != Qt::LeftButton) return;
        // Edges are tested before the title bar parts, because the grab zone can be wider than the
        // border and overlap them. After that come the system menu, the buttons, and last the rest
        // of the title, which starts a drag with no edges.
        if (Qt::Edges edges = EdgesAt(pos)) {
            drag.Press(this, e, edges);
            return;
        }
        if (SysMenuRect().contains(pos)) {
            PopupSystemMenu(hwnd, mapToGlobal(SysMenuRect().bottomLeft() + QPoint(0, 1)));
            return;
        }
        ULONG fcf = Fcf();
        int i = 0;
        if (Buttons() && (fcf & FCF_MAXBUTTON) && ButtonRect(i++).contains(pos)) {
            BOOL mn, mx;
            ULONG f;
            PmQueryFrame(hwnd, &mn, &mx, &f);
            // The widget does not resize itself here; it asks the model, and the new state comes
            // back through SyncWidget.
            PmViewFrameMinMax(hwnd, mx ? SWP_RESTORE : SWP_MAXIMIZE);
            return;
        }
        if (Buttons() && (fcf & FCF_MINBUTTON) && ButtonRect(i++).contains(pos)) {
            // Nothing could bring back a window minimised with no window
            // manager running: the command is refused.
            if (WindowManagerRunning()) PmViewFrameMinMax(hwnd, SWP_MINIMIZE);
            else QApplication::beep();
            return;
        }
        if (TitleRect().contains(pos)) drag.Press(this, e, {});
    }
    FrameDrag drag;
    void mouseReleaseEvent(QMouseEvent*) override { drag.Release(this); }
    // Qt sends the second press of a pair here instead of to mousePressEvent. On the caption it
    // toggles between maximised and restored, but only for a frame that has a maximise button.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QPoint pos = e->position().toPoint();
        if (SysMenuRect().contains(pos)) PmViewClose(hwnd);
        else if (CaptionRect().contains(pos) && (Fcf() & FCF_MAXBUTTON)) {
            BOOL mn, mx;
            ULONG f;
            PmQueryFrame(hwnd, &mn, &mx, &f);
            PmViewFrameMinMax(hwnd, mx ? SWP_RESTORE : SWP_MAXIMIZE);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // A drag in progress consumes the move, so the cursor keeps its shape until the drag is
        // over.
        if (drag.Move(this, e, QSize(40, 20))) return;
        Qt::Edges ed = EdgesAt(e->position().toPoint());
        if ((ed & Qt::LeftEdge && ed & Qt::TopEdge) || (ed & Qt::RightEdge && ed & Qt::BottomEdge))
            setCursor(Qt::SizeFDiagCursor);
        else if ((ed & Qt::RightEdge && ed & Qt::TopEdge) || (ed & Qt::LeftEdge && ed & Qt::BottomEdge))
            setCursor(Qt::SizeBDiagCursor);
        else if (ed & (Qt::LeftEdge | Qt::RightEdge)) setCursor(Qt::SizeHorCursor);
        else if (ed & (Qt::TopEdge | Qt::BottomEdge)) setCursor(Qt::SizeVerCursor);
        else unsetCursor();
    }
    // Turns Qt's top-left geometry into PM's bottom-left one: on a screen 768 high, a window at y
    // 100 and 200 high has PM y 468. Flags whose values already match the model are cleared, and
    // with none left nothing is reported, which stops echoes.
    void ReportGeometry(ULONG fl) {
        // The geometry Qt gives a minimised window must not replace the position the model
        // remembers.
        if (applying || isMinimized()) return;
        SWP swp{};
        WinQueryWindowPos(hwnd, &swp);
        QRect g = geometry();
        LONG x = g.x(), y = ScreenHeight() - g.y() - g.height(), cx = g.width(), cy = g.height();
        if ((fl & SWP_MOVE) && x == swp.x && y == swp.y) fl &= ~SWP_MOVE;
        if ((fl & SWP_SIZE) && cx == swp.cx && cy == swp.cy) fl &= ~SWP_SIZE;
        if (fl) PmViewFramePos(hwnd, x, y, cx, cy, fl);
    }
    void moveEvent(QMoveEvent*) override { ReportGeometry(SWP_MOVE); }
    // A resize can also be a move in PM terms, because y is measured to the bottom edge. On the
    // 768 screen, growing that window downwards from 200 to 250 changes its PM y from 468 to 418.
    void resizeEvent(QResizeEvent*) override { ReportGeometry(SWP_MOVE | SWP_SIZE); }
    // Ignoring the event keeps Qt from hiding the widget by itself. The request goes to the model,
    // which decides whether the window closes.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        PmViewClose(hwnd);
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange) {
            // Qt also calls a window active while a message box it parents
            // is: only the window itself becoming active activates its frame.
            if (QApplication::activeWindow() == this) PmViewActivate(hwnd);
            // Needed on deactivation too, since the border and caption are painted according to
            // isActiveWindow().
            update();
        } else if (e->type() == QEvent::WindowStateChange && !applying) {
            BOOL mn, mx;
            ULONG f;
            PmQueryFrame(hwnd, &mn, &mx, &f);
            // Only a state that differs from the model's is reported, so a minimise that came from
            // the model does not bounce back as a second command.
            if (isMinimized() && !mn) PmViewFrameMinMax(hwnd, SWP_MINIMIZE);
            else if (!isMinimized() && mn) PmViewFrameMinMax(hwnd, SWP_RESTORE);
        }
        QWidget::changeEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override { ForwardKey(e); }
};

// ---- Surfaces of program windows

class SurfaceWidget : public QWidget {
public:
    // A surface without a parent becomes a frameless top-level window. Mouse tracking is what lets
    // WM_MOUSEMOVE reach the program with no button down.
    explicit SurfaceWidget(HWND h, QWidget* parent) : QWidget(parent), hwnd(h) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
        if (!parent) setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
    HWND hwnd;

    // One surface pixel is one window pixel: on a scaled desktop it covers
    // scale x scale device pixels, copied without smoothing.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Black remains wherever the snapshot does not reach, and over the whole surface when
        // SurfaceImage returns a null image.
        p.fillRect(rect(), Qt::black);
        QImage img = SurfaceImage(hwnd);
        if (!img.isNull()) p.drawImage(0, 0, img);
    }
    // Chooses the message from the event type and flips y, as PM counts from the bottom: in a
    // window 100 high, Qt row 0 becomes 99 and row 99 becomes 0. A type that is neither press nor
    // release is taken as a double click.
    void Mouse(QMouseEvent* e, ULONG down, ULONG up, ULONG dbl, QEvent::Type t) {
        QPoint pos = e->position().toPoint();
        ULONG msg = t == QEvent::MouseButtonPress ? down : t == QEvent::MouseButtonRelease ? up : dbl;
        PmViewMouse(hwnd, msg, pos.x(), height() - 1 - pos.y(), KeyModifiers(e->modifiers()));
    }
    // PM's button 2 is the right button and button 3 the middle one. Extra buttons are dropped.
    void Button(QMouseEvent* e) {
        switch (e->button()) {
        case Qt::LeftButton: Mouse(e, WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1DBLCLK, e->type()); break;
        case Qt::RightButton: Mouse(e, WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON2DBLCLK, e->type()); break;
        case Qt::MiddleButton: Mouse(e, WM_BUTTON3DOWN, WM_BUTTON3UP, WM_BUTTON3DBLCLK, e->type()); break;
        default: break;
        }
    }
    Qt::MouseButtons held;  // as this window saw them: rectangle tracking starts only while one is down
    void mousePressEvent(QMouseEvent* e) override {
        held = e->buttons() | e->button();
        setFocus(Qt::MouseFocusReason);
        // The model is told of the focus before the button message goes out, so keep this order.
        PmViewFocus(hwnd);
        Button(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // On a release, buttons() no longer contains the released button, so held becomes empty
        // when the last one goes up. It is set first so that code run by the button message finds
        // it up to date.
        held = e->buttons();
        Button(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Button(e); }
    void mouseMoveEvent(QMouseEvent* e) override {
        QPoint pos = e->position().toPoint();
        PmViewMouse(hwnd, WM_MOUSEMOVE, pos.x(), height() - 1 - pos.y(), KeyModifiers(e->modifiers()));
    }
    void keyPressEvent(QKeyEvent* e) override { ForwardKey(e); }

    // Local files only; the window decides with DM_DRAGOVER.
    static std::vector<std::string> Files(const QMimeData* m) {
        std::vector<std::string> out;
        // No URLs gives an empty list, which Deliver answers with DOR_NEVERDROP without asking the
        // window.
        if (!m || !m->hasUrls()) return out;
        for (const QUrl& u : m->urls())
            if (u.isLocalFile()) out.push_back(u.toLocalFile().toStdString());
        return out;
    }
    // Used by all three drag events: with drop false it asks the window whether it would take the
    // files, with drop true it hands them over. The first short of the result is the DOR_ answer.
    MRESULT Deliver(const QMimeData* m, QPoint pos, bool drop) {
        std::vector<std::string> files = Files(m);
        std::vector<const char*> ptrs;
        // The pointers refer into files, which must stay unchanged until the call below returns.
        // The reference in the loop matters, since c_str() of a copy would dangle after each step.
        for (auto& f : files) ptrs.push_back(f.c_str());
        if (ptrs.empty()) return MRFROM2SHORT(DOR_NEVERDROP, 0);
        return DrgDeliverFiles(hwnd, ptrs.data(), (ULONG)ptrs.size(), pos.x(), height() - 1 - pos.y(), drop);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (SHORT1FROMMR(Deliver(e->mimeData(), e->position().toPoint(), false)) == DOR_DROP) e->acceptProposedAction();
        else e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        // Asked again at every move, because the window's answer may depend on where the pointer
        // is.
        if (SHORT1FROMMR(Deliver(e->mimeData(), e->position().toPoint(), false)) == DOR_DROP) e->acceptProposedAction();
        else e->ignore();
    }
    void dropEvent(QDropEvent* e) override {
        Deliver(e->mimeData(), e->position().toPoint(), true);
        e->acceptProposedAction();
    }
};

// ---- Standard controls

Kind KindOf(HWND hwnd) {
    // The class decides first, and the style then separates kinds that share a class: check boxes,
    // radio buttons and push buttons are all "#3".
    std::string cls = ClassOf(hwnd);
    ULONG style = StyleOf(hwnd);
    if (cls == "#1") return W_FRAME;
    if (cls == "#3") {
        // The mask removes other style bits such as BS_DEFAULT, so a default push button is still
        // recognised. Primary styles not listed become push buttons.
        switch (style & BS_PRIMARYSTYLES) {
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE: return W_CHECK;
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return W_RADIO;
        default: return W_PUSH;
        }
    }
    // The low five bits hold the type of a static control; SyncWidget uses the same mask to find
    // icons and bitmaps. Everything but a group box becomes a label.
    if (cls == "#5") return (style & 0x1F) == SS_GROUPBOX ? W_GROUP : W_LABEL;
    if (cls == "#6") return W_ENTRY;
    if (cls == "#7") return W_LIST;
    if (cls == "#2") return W_COMBO;
    if (cls == "#32") return W_SPIN;
    if (cls == "#38") return W_SLIDER;
    if (cls == "#10") return W_MLE;
    if (cls == "#8") return W_SCROLL;
    return W_SURFACE;
}

// A group box as PM draws it: the frame's top line runs through the middle
// of the title, so the frame stays where the template put it, within the
// control's rectangle, whatever the scale and the font's height; the
// controls the template places inside never touch it.
class PmGroup : public QGroupBox {
public:
    explicit PmGroup(QWidget* p) : QGroupBox(p) {}
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFontMetrics fm(font());
        // A one-pixel pen draws a rectangle one pixel wider and higher than its QRect, and the
        // light copy is shifted by one more, hence the -2. In a box 100 wide the dark frame covers
        // 0 to 98 and the light one 1 to 99, so nothing is clipped.
        QRect frame = rect().adjusted(0, fm.height() / 2, -2, -2);
        p.setPen(SysColor(SYSCLR_BUTTONDARK));
        p.drawRect(frame);
        p.setPen(SysColor(SYSCLR_BUTTONLIGHT));
        p.drawRect(frame.translated(1, 1));
        QString t = title();
        if (t.isEmpty()) return;
        // The mnemonic marker is not drawn, so it is left out of the measured width. The extra 6
        // leave about 3 pixels on either side of the centred text.
        QRect tr(6, 0, fm.horizontalAdvance(QString(t).remove('&')) + 6, fm.height());
        // Erases the frame lines behind the title, so it has to come after both rectangles and
        // before the text.
        p.fillRect(tr, SysColor(SYSCLR_DIALOGBACKGROUND));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(tr, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, t);
    }
};

// Spin buttons show their value or their array entry.
class PmSpin : public QSpinBox {
public:
    explicit PmSpin(QWidget* p, HWND h) : QSpinBox(p), hwnd(h) {}
    HWND hwnd;
    // An arrow (mouse or key) stepped the value: its release ends the spin.
    bool stepped = false;
    // Clears the flag before reporting, so one spin is ended once even if both a mouse and a key
    // release follow. The valueChanged handler in MakeControl sets the flag.
    void EndSpin() {
        if (!stepped) return;
        stepped = false;
        PmViewSpinEnd(hwnd);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The base class goes first so that it has finished its own stepping before the model is
        // told that the spin is over.
        QSpinBox::mouseReleaseEvent(e);
        EndSpin();
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        QSpinBox::keyReleaseEvent(e);
        // A key held down produces auto-repeat releases; the spin ends at the real one.
        if (!e->isAutoRepeat()) EndSpin();
    }
    // The model's text for its current value: the array entry of an array
    // spin button, the padded number of a numeric one.
    QString current;
    // SyncSpin fills these members together. current is valid for this value alone, and array is
    // set when that text is not a number.
    int currentValue = 0;
    bool array = false;
    // Rewrites the field so that a new text shows even when the number behind it stayed the same.
    void Refresh() { lineEdit()->setText(textFromValue(value())); }
    // Only the model's current value has a known text. Another value appears as a plain number
    // until SyncSpin brings the matching text.
    QString textFromValue(int v) const override {
        if (v == currentValue && !current.isEmpty()) return current;
        return QSpinBox::textFromValue(v);
    }
    int valueFromText(const QString& t) const override {
        // An array entry such as "Monday" cannot be parsed as a number, so the text stands for the
        // value the model last gave.
        if (array) return currentValue;
        return QSpinBox::valueFromText(t);
    }
    QValidator::State validate(QString& t, int& pos) const override {
        // The base class would reject an entry that is not a number.
        if (array) return QValidator::Acceptable;
        return QSpinBox::validate(t, pos);
    }
};

// Keys on buttons and sliders meet the accelerator tables of the frames
// around them before the control sees them, as in PM (Space minimises the
// colour dialog while one of its buttons has the focus). Text fields, spin
// buttons and lists keep every key they are typed.
QWidget* WithAccelKeys(QWidget* w) {
    static AccelKeyFilter* filter = new AccelKeyFilter;  // made once the application exists
    // One filter serves all these widgets. installEventFilter takes no ownership, so deleting a
    // widget leaves the filter in place for the others.
    w->installEventFilter(filter);
    return w;
}

// Creates the bare control and connects what the user does to the model; text, state and range
// come later from SyncWidget. The parent owns the widget, and the handlers capture hwnd by value.
// Kinds that are not controls give nullptr.
QWidget* MakeControl(HWND hwnd, Kind k, QWidget* parent) {
    switch (k) {
    case W_PUSH: {
        auto* b = new QPushButton(parent);
        // Which button is the default comes from BS_DEFAULT in SyncWidget, so Qt must not promote
        // buttons by itself.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, [hwnd] { PmViewClick(hwnd); });
        return WithAccelKeys(b);
    }
    case W_CHECK: {
        auto* b = new QCheckBox(parent);
        // clicked is emitted for user action but not for setCheckState, so SyncWidget can set the
        // state without reporting a click. The radio buttons rely on the same rule.
        QObject::connect(b, &QCheckBox::clicked, [hwnd] { PmViewClick(hwnd); });
        return WithAccelKeys(b);
    }
    case W_RADIO: {
        auto* b = new QRadioButton(parent);
        // Qt would otherwise group radio buttons that share a parent and uncheck them itself,
        // whereas here the checked state is taken from the model.
        b->setAutoExclusive(false);
        QObject::connect(b, &QRadioButton::clicked, [hwnd] { PmViewClick(hwnd); });
        return WithAccelKeys(b);
    }
    case W_GROUP: {
        auto* g = new PmGroup(parent);
        // The box covers the area of the controls placed inside it; mouse events must pass through
        // to whatever lies there.
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        return g;
    }
    case W_LABEL: {
        auto* l = new QLabel(parent);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    }
    case W_ENTRY: {
        auto* e = new QLineEdit(parent);
        // textEdited fires for the user's edits and not for setText, so the text written by
        // SyncWidget does not come back as typing.
        QObject::connect(e, &QLineEdit::textEdited,
                         [hwnd](const QString& t) { PmViewTextEdited(hwnd, t.toLocal8Bit().constData()); });
        return e;
    }
    case W_LIST: {
        auto* l = new QListWidget(parent);
        l->setSelectionMode((StyleOf(hwnd) & (LS_MULTIPLESEL | LS_EXTENDEDSEL)) ? QAbstractItemView::MultiSelection
                                                                                : QAbstractItemView::SingleSelection);
        if (l->selectionMode() == QAbstractItemView::SingleSelection) {
            QObject::connect(l, &QListWidget::currentRowChanged, [hwnd](int row) {
                // Row -1 means that no row is current, which is not a choice to report.
                if (row >= 0) PmViewListSelect(hwnd, row, TRUE);
            });
        } else {
            QObject::connect(l, &QListWidget::itemPressed, [hwnd, l](QListWidgetItem* it) {
                int row = l->row(it);
                // The new state is the opposite of the model's, not of Qt's, so it does not matter
                // whether Qt has already updated its own selection when the press is signalled.
                PmViewListSelect(hwnd, row, !PmQueryItemSelected(hwnd, row));
            });
        }
        QObject::connect(l, &QListWidget::itemActivated, [hwnd](QListWidgetItem*) { PmViewListEnter(hwnd); });
        return l;
    }
    case W_COMBO: {
        auto* c = new QComboBox(parent);
        c->setEditable(!(StyleOf(hwnd) & CBS_DROPDOWNLIST));
        // activated is emitted when the user picks an entry, even the same one again, and not when
        // SyncCombo sets the index.
        QObject::connect(c, &QComboBox::activated, [hwnd](int i) { PmViewListSelect(hwnd, i, TRUE); });
        if (c->isEditable() && c->lineEdit())
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited,
                             [hwnd](const QString& t) { PmViewTextEdited(hwnd, t.toLocal8Bit().constData()); });
        return c;
    }
    case W_SPIN: {
        auto* s = new PmSpin(parent, hwnd);
        // Holds valueChanged back until typing is finished: entering 25 does not first report 2.
        s->setKeyboardTracking(false);
        QObject::connect(s, &QSpinBox::valueChanged, [hwnd, s](int v) {
            if (s->signalsBlocked()) return;
            LONG cur = 0, lo = 0, hi = 0;
            PmQuerySpin(hwnd, &cur, &lo, &hi);
            // A change of one counts as an arrow step, anything further as typed text. With the
            // model at 7, 8 spins up, 6 spins down and 42 is sent as text; 7 itself reports
            // nothing.
            if (v == cur + 1 || v == cur - 1) {
                PmViewSpin(hwnd, v == cur + 1);
                s->stepped = true;
            } else if (v != cur) {
                PmViewTextEdited(hwnd, s->text().toLocal8Bit().constData());
            }
        });
        // Enter or loss of focus also ends the spin, for a value that was typed rather than
        // stepped.
        QObject::connect(s, &QSpinBox::editingFinished, [hwnd] { PmViewSpinEnd(hwnd); });
        return s;
    }
    case W_SLIDER: {
        auto* s = new QSlider((StyleOf(hwnd) & SLS_VERTICAL) ? Qt::Vertical : Qt::Horizontal, parent);
        // TRUE marks a position passed during a drag, FALSE a final one.
        QObject::connect(s, &QSlider::sliderMoved, [hwnd](int v) { PmViewSlider(hwnd, v, TRUE); });
        QObject::connect(s, &QSlider::valueChanged, [hwnd, s](int v) {
            // valueChanged fires during a drag as well, where sliderMoved already reports. This
            // lets through just the changes made without holding the thumb, such as by keyboard.
            if (!s->isSliderDown()) PmViewSlider(hwnd, v, FALSE);
        });
        QObject::connect(s, &QSlider::sliderReleased, [hwnd, s] { PmViewSlider(hwnd, s->value(), FALSE); });
        return WithAccelKeys(s);
    }
    case W_MLE: return new QPlainTextEdit(parent);
    case W_SCROLL: return new QScrollBar(parent);
    default: return nullptr;
    }
}

void SyncList(HWND hwnd, QListWidget* l) {
    // Clearing, filling and selecting below would otherwise emit signals that MakeControl's
    // handlers report as the user's choice.
    QSignalBlocker b(l);
    LONG n = PmQueryItemCount(hwnd);
    // The list is rebuilt only if the count or a text differs, which keeps the scroll position on
    // a mere change of selection. Testing the count first also guarantees that item(i) exists in
    // the loop.
    bool same = l->count() == n;
    char buf[512];
    for (LONG i = 0; same && i < n; i++) {
        PmQueryItemText(hwnd, i, sizeof buf, buf);
        same = l->item((int)i)->text() == QString::fromLocal8Bit(buf);
    }
    if (!same) {
        l->clear();
        for (LONG i = 0; i < n; i++) {
            PmQueryItemText(hwnd, i, sizeof buf, buf);
            l->addItem(QString::fromLocal8Bit(buf));
        }
    }
    // Runs after a possible rebuild, since clear() drops the selection together with the items.
    for (LONG i = 0; i < n; i++) l->item((int)i)->setSelected(PmQueryItemSelected(hwnd, i));
    // The current row follows the selection: otherwise Qt makes row 0
    // current when the list takes the focus and reports it as chosen.
    if (l->selectionMode() == QAbstractItemView::SingleSelection)
        for (LONG i = 0; i < n; i++)
            if (PmQueryItemSelected(hwnd, i)) l->setCurrentRow((int)i, QItemSelectionModel::NoUpdate);
    LONG top = PmQueryTopIndex(hwnd);
    // The model's top row is applied after a rebuild only; otherwise each sync would undo the
    // user's scrolling.
    if (top >= 0 && top < n && !same) l->scrollToItem(l->item((int)top), QAbstractItemView::PositionAtTop);
}

// The program's images of a loaded pointer, every size; null for system
// pointers and resources the program did not register.
QIcon IconOfPointer(HPOINTER hptr) {
    QIcon icon;
    POINTERIMAGE images[16];
    LONG n = PmQueryPointerImages(hptr, images, 16);
    // The second bound keeps the loop inside the array if the count exceeds 16. An image that
    // fails to decode is skipped, and with none left the icon is null.
    for (LONG i = 0; i < n && i < 16; i++) {
        QPixmap p;
        if (p.loadFromData(images[i].png, images[i].cb, "PNG")) icon.addPixmap(p);
    }
    return icon;
}

// A frame shows its own icon; the first frame that has one also lends it to
// every window without one (dialogs, task bars).
void SyncFrameIcon(HWND hwnd, QWidget* frame) {
    QIcon icon = IconOfPointer(PmQueryIcon(hwnd));
    // A frame without images keeps the icon it had, and the application icon stays untouched.
    if (icon.isNull()) return;
    frame->setWindowIcon(icon);
    if (QApplication::windowIcon().isNull() || QApplication::windowIcon().availableSizes().isEmpty())
        QApplication::setWindowIcon(icon);
}

void SyncCombo(HWND hwnd, QComboBox* c) {
    QSignalBlocker b(c);
    LONG n = PmQueryItemCount(hwnd);
    char buf[512];
    QStringList items;
    int sel = -1;
    for (LONG i = 0; i < n; i++) {
        PmQueryItemText(hwnd, i, sizeof buf, buf);
        items << QString::fromLocal8Bit(buf);
        // The first selected item wins; with none, sel stays -1 and a non-editable box shows no
        // entry.
        if (sel < 0 && PmQueryItemSelected(hwnd, i)) sel = (int)i;
    }
    QStringList have;
    for (int i = 0; i < c->count(); i++) have << c->itemText(i);
    // Refilled only when the entries differ. clear() also empties an editable field, so the text
    // is written after this step.
    if (have != items) {
        c->clear();
        c->addItems(items);
    }
    if (c->isEditable()) {
        QString t = Text(hwnd);
        // Writing the same text again would move the cursor while the user types.
        if (c->currentText() != t) c->setEditText(t);
    } else {
        c->setCurrentIndex(sel);
    }
}

void SyncSpin(HWND hwnd, PmSpin* s) {
    QSignalBlocker b(s);
    LONG v = 0, lo = 0, hi = 0;
    PmQuerySpin(hwnd, &v, &lo, &hi);
    // Both members are set before the range and value, because those calls make Qt ask
    // textFromValue for the text.
    s->current = Text(hwnd);
    s->currentValue = (int)v;
    bool numeric = false;
    s->current.toLong(&numeric);
    // "007" reads as a number and stays numeric, while "Monday" does not and makes this an array.
    // An empty text is not taken as an array.
    s->array = !s->current.isEmpty() && !numeric;
    // The range comes first because setValue clamps: going from 0..10 to 0..100 with value 50, the
    // reverse order would leave 10.
    s->setRange((int)lo, (int)hi);
    s->setValue((int)v);
    s->Refresh();
}

}  // namespace

// A control without a parent gives nullptr, which the caller must expect. The plain widget used
// for a nested frame is no FrameWidget, so SyncWidget skips its frame-only steps for it.
QWidget* CreateWidgetFor(HWND hwnd, QWidget* parent) {
    Kind k = KindOf(hwnd);
    if (k == W_FRAME) {
        if (!parent) return new FrameWidget(hwnd);
        auto* w = new QWidget(parent);  // a frame inside another window: a plain area
        return w;
    }
    if (k == W_SURFACE) return new SurfaceWidget(hwnd, parent);
    return parent ? MakeControl(hwnd, k, parent) : nullptr;
}

// Brings a widget in line with the model for the aspects flagged in what. Geometry precedes
// visibility so that a window appears in its place, and the text block must stay last because icon
// labels return out of it.
void SyncWidget(HWND hwnd, QWidget* w, ULONG what) {
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    // dynamic_cast, because FrameWidget declares no Q_OBJECT and qobject_cast needs one.
    auto* frame = dynamic_cast<FrameWidget*>(w);
    if (what & (PMV_POS | PMV_SIZE | PMV_MINMAX | PMV_VISIBLE)) {
        QRect g = ToQt(hwnd, swp.x, swp.y, swp.cx, swp.cy);
        // The calls below can run moveEvent, resizeEvent and changeEvent before they return, so
        // the flag must cover all of them.
        if (frame) frame->applying = true;
        BOOL mn = FALSE, mx = FALSE;
        ULONG fcf = 0;
        bool isFrame = frame && PmQueryFrame(hwnd, &mn, &mx, &fcf);
        if (isFrame && mn && !WindowManagerRunning()) {
            // Minimised by a command (Space) with no window manager to
            // restore it later: the frame is given back at once.
            QTimer::singleShot(0, [hwnd] {
                // By the time the timer fires the state may have changed, so the model is asked
                // again and restored only if still minimised. Deferring also keeps the command out
                // of the sync in progress.
                BOOL m = FALSE, x = FALSE;
                ULONG f = 0;
                if (PmQueryFrame(hwnd, &m, &x, &f) && m) PmViewFrameMinMax(hwnd, SWP_RESTORE);
            });
        } else if (isFrame && mn) {
            if (w->isVisible() && !w->isMinimized()) w->showMinimized();
        } else {
            // Leaves the minimised state first, so that the geometry is applied to a normal
            // window.
            if (w->isMinimized()) w->showNormal();
            if (w->geometry() != g) w->setGeometry(g);
        }
        // Children lay themselves out against the new parent height.
        for (QObject* o : w->children())
            if (auto* c = qobject_cast<QWidget*>(o))
                if (HWND ch = HwndOf(c)) {
                    // PM measures y from the parent's bottom, so a child moves in Qt terms when
                    // its parent's height changes: at y 10 and 20 high, it sits at 70 in a parent
                    // 100 high and at 120 in one 150 high.
                    SWP cs{};
                    WinQueryWindowPos(ch, &cs);
                    QRect cg = ToQt(ch, cs.x, cs.y, cs.cx, cs.cy);
                    if (c->geometry() != cg) c->setGeometry(cg);
                }
        if (frame) frame->applying = false;
    }
    if (what & (PMV_VISIBLE | PMV_STYLE)) {
        // The client of a standard window is shown with its frame, as in PM.
        bool vis = (StyleOf(hwnd) & WS_VISIBLE) != 0 || WinQueryWindowUShort(hwnd, QWS_ID) == FID_CLIENT;
        if (frame) frame->applying = true;
        // Asks whether the widget itself is hidden. isVisible() would also be false while a parent
        // is not shown yet, and such a child would be handled as hidden although it is already set
        // to appear.
        if (vis && !w->isVisibleTo(w->parentWidget() ? w->parentWidget() : w)) {
            // A dialog stays above its owner; a modal one has disabled it
            // in the model, as PM does, so other windows stay usable.
            if (!w->parentWidget()) {
                // The comparison below rules out a null owner and the special handles up to
                // HWND_BOTTOM, which name no window.
                HWND owner = WinQueryWindow(hwnd, QW_OWNER);
                QWidget* ow = owner > HWND_BOTTOM ? WidgetOf(owner) : nullptr;
                if (ow && ow->window() != w) {
                    // winId() forces the native window into being; before that windowHandle() can
                    // be null. The transient parent is set before the window is shown, so that it
                    // opens above its owner.
                    w->winId();
                    ow->window()->winId();
                    if (w->windowHandle() && ow->window()->windowHandle())
                        w->windowHandle()->setTransientParent(ow->window()->windowHandle());
                }
            }
            w->setVisible(true);
        } else if (!vis && (w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : w->isVisible())) {
            w->setVisible(false);
        }
        if (frame) frame->applying = false;
    }
    if (frame && (what & PMV_ZORDER) && w->isVisible()) RaiseWithOwned(w);
    if (what & (PMV_ENABLED | PMV_STYLE)) w->setEnabled(WinIsWindowEnabled(hwnd));
    if (frame && (what & PMV_ICON)) SyncFrameIcon(hwnd, frame);
    if (what & (PMV_TEXT | PMV_STATE | PMV_STYLE)) {
        // The text with its mnemonic in Qt's form, for buttons and group titles. Labels and fields
        // use the plain text.
        QString mn = PmText(Text(hwnd).toLocal8Bit().constData(), true);
        if (frame || !w->parentWidget()) {
            w->setWindowTitle(Text(hwnd));
            // The caption is painted by paintEvent, so a new title needs a repaint.
            w->update();
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            b->setText(mn);
            b->setDefault((StyleOf(hwnd) & BS_DEFAULT) != 0);
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            c->setText(mn);
            c->setTristate((StyleOf(hwnd) & BS_PRIMARYSTYLES) == BS_3STATE || (StyleOf(hwnd) & BS_PRIMARYSTYLES) == BS_AUTO3STATE);
            LONG chk = PmQueryCheck(hwnd);
            c->setCheckState(chk == 1 ? Qt::Checked : chk == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
        } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
            r->setText(mn);
            r->setChecked(PmQueryCheck(hwnd) != 0);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            g->setTitle(mn);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            ULONG st = StyleOf(hwnd);
            ULONG kind = st & 0x1F;
            if (kind == SS_ICON || kind == SS_SYSICON || kind == SS_BITMAP) {
                // The text names a resource ("#114"): show its image, not the number.
                QIcon icon = IconOfPointer(PmQueryIcon(hwnd));
                // A pointer without registered images still gets a picture, a standard one from
                // the widget style.
                if (icon.isNull()) icon = l->style()->standardIcon(QStyle::SP_DesktopIcon);
                l->setPixmap(icon.pixmap(32, 32));
                l->setAlignment(Qt::AlignCenter);
                return;
            }
            l->setText(Text(hwnd));
            l->setWordWrap((st & DT_WORDBREAK) != 0);
            // Centre is tested before right, and without either flag the text goes left;
            // vertically the default is the top.
            Qt::Alignment a = (st & DT_CENTER) ? Qt::AlignHCenter : (st & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
            a |= (st & DT_VCENTER) ? Qt::AlignVCenter : (st & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
            l->setAlignment(a);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            LONG limit = 32;
            BOOL ro = FALSE;
            PmQueryEntry(hwnd, &limit, &ro);
            // A limit of zero or less is taken as 32767, QLineEdit's own default. It is set before
            // the text, which setText would cut to an older, shorter limit.
            e->setMaxLength(limit > 0 ? (int)limit : 32767);
            e->setReadOnly(ro);
            e->setEchoMode((StyleOf(hwnd) & ES_UNREADABLE) ? QLineEdit::Password : QLineEdit::Normal);
            // Compared first, as setText moves the cursor to the end and clears the undo history.
            if (e->text() != Text(hwnd)) e->setText(Text(hwnd));
        } else if (auto* lw = qobject_cast<QListWidget*>(w)) {
            SyncList(hwnd, lw);
        } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            SyncCombo(hwnd, cb);
        } else if (auto* sp = dynamic_cast<PmSpin*>(w)) {
            SyncSpin(hwnd, sp);
        } else if (auto* sl = qobject_cast<QSlider*>(w)) {
            QSignalBlocker b(sl);
            LONG pos = 0, inc = 0;
            PmQuerySlider(hwnd, &pos, &inc);
            // inc counts positions starting at 0, so 10 gives the range 0 to 9, and 0 gives a
            // slider that cannot move.
            sl->setRange(0, inc > 0 ? (int)inc - 1 : 0);
            // While the user holds the thumb, it must not jump to the model's position.
            if (!sl->isSliderDown()) sl->setValue((int)pos);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            if (m->toPlainText() != Text(hwnd)) m->setPlainText(Text(hwnd));
        }
    }
}

// Takes either the buttons the surface recorded or Qt's current state, so it also works for a
// window whose widget is not a surface.
bool ButtonHeld(HWND hwnd) {
    auto* sw = dynamic_cast<SurfaceWidget*>(WidgetOf(hwnd));
    return (sw && sw->held != Qt::NoButton) || QApplication::mouseButtons() != Qt::NoButton;
}

// Clears the record by hand, for a release that does not arrive through the surface's
// mouseReleaseEvent.
void ButtonReleased(HWND hwnd) {
    if (auto* sw = dynamic_cast<SurfaceWidget*>(WidgetOf(hwnd))) sw->held = Qt::NoButton;
}

void RepaintSurface(HWND hwnd) {
    // update() merely schedules a repaint; calls made before it happens are merged, and paintEvent
    // then takes one fresh snapshot.
    if (QWidget* w = WidgetOf(hwnd)) w->update();
}

void UpdateFrames() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<FrameWidget*>(w)) {
            // Border and title sizes are read from the system values while painting, so a repaint
            // picks up new ones. The client is then placed again, as its position depends on them.
            f->update();
            HWND client = WinWindowFromID(f->hwnd, FID_CLIENT);
            if (QWidget* c = WidgetOf(client)) SyncWidget(client, c, PMV_POS | PMV_SIZE);
        }
}

// Keys become WM_CHAR for the model: characters with KC_CHAR, other keys
// with KC_VIRTUALKEY, letters under Ctrl or Alt as their plain character.
// Returns false for keys the model has no use for.
bool KeyMessage(QKeyEvent* e, MPARAM* mp1, MPARAM* mp2) {
    USHORT fs = KeyModifiers(e->modifiers()) | KC_SCANCODE;
    USHORT vk = VirtualKey(e->key());
    USHORT ch = 0;
    int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z && (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Under Ctrl the event's text would be a control character (Ctrl+A gives 0x01), so the
        // letter is built from the key code: 'a' without Shift, 'A' with it.
        ch = (USHORT)((e->modifiers() & Qt::ShiftModifier) ? key : key - Qt::Key_A + 'a');
    } else if (!e->text().isEmpty() && e->text()[0].unicode() >= 0x20 && e->text()[0].unicode() != 0x7F) {
        // Control characters and DEL are excluded above, so Enter or Backspace travels as a
        // virtual key alone. Space passes the test and carries both a character and a virtual key.
        ch = e->text()[0].unicode();
    }
    if (ch) fs |= KC_CHAR;
    if (vk) fs |= KC_VIRTUALKEY;
    if (!ch && !vk) return false;
    // Auto-repeat means the key was already down before this message.
    if (e->isAutoRepeat()) fs |= KC_PREVDOWN;
    *mp1 = MPFROMSH2CH(fs, 1, (UCHAR)e->nativeScanCode());
    *mp2 = MPFROM2SHORT(ch, vk);
    return true;
}

void ForwardKey(QKeyEvent* e) {
    MPARAM mp1, mp2;
    // A key without a message is dropped here. The event stays accepted, so Qt does not offer it
    // to the parent widget.
    if (!KeyMessage(e, &mp1, &mp2)) return;
    PmViewKey(SHORT1FROMMP(mp1), CHAR4FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
}

bool AccelKeyFilter::eventFilter(QObject* o, QEvent* e) {
    // Returning false lets the widget handle the event as usual.
    if (e->type() != QEvent::KeyPress) return false;
    HWND control = HwndOf(static_cast<QWidget*>(o));
    QMSG q{control, WM_CHAR, nullptr, nullptr, 0, {0, 0}, 0};
    if (!control || !KeyMessage(static_cast<QKeyEvent*>(e), &q.mp1, &q.mp2)) return false;
    // Climbs from the control's parent outwards, so the innermost window with a matching
    // accelerator wins. The comparison ends the walk at a null or special handle.
    for (HWND f = WinQueryWindow(control, QW_PARENT); f > HWND_BOTTOM; f = WinQueryWindow(f, QW_PARENT)) {
        HACCEL table = WinQueryAccelTable(0, f);
        if (table && WinTranslateAccel(0, f, table, &q)) {
            // WinTranslateAccel has turned q into the command message. Posting it lets the key
            // event finish before the command runs, and returning true keeps the key from the
            // control.
            WinPostMsg(q.hwnd, q.msg, q.mp1, q.mp2);
            return true;
        }
    }
    return false;
}

QImage SurfaceImage(HWND hwnd) {
    std::vector<uint32_t> rgb;
    LONG cx, cy;
    // A failed snapshot gives a null image, which paintEvent checks for.
    if (!gpi::SnapshotWindow(hwnd, rgb, &cx, &cy, nullptr)) return QImage();
    QImage img((int)cx, (int)cy, QImage::Format_RGB32);
    // Copied row by row, because rgb is gone after the return and the image must own its pixels.
    // The size_t cast does the index arithmetic in the wider type.
    for (LONG y = 0; y < cy; y++) memcpy(img.scanLine((int)y), &rgb[(size_t)y * cx], (size_t)cx * 4);
    return img;
}

}  // namespace qtview
