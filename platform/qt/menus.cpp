// Popup and system menus built from the model's menu trees, message boxes,
// and rectangle tracking with a rubber band.
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include "platform/qt/qtview_internal.h"
#include "platform/view.h"

namespace qtview {

// Each action carries its item id and the menu that holds it, so the
// choice goes back to the model as PmViewMenuSelect.
QMenu* BuildMenu(HWND hwndMenu, QWidget* parent) {
    auto* m = new QMenu(parent);
    // HwndOf reads this property, so the QMenu answers for the model's menu like any other widget
    // of the view.
    m->setProperty("pmHwnd", (qulonglong)hwndMenu);
    LONG n = PmQueryMenuCount(hwndMenu);
    for (LONG i = 0; i < n; i++) {
        MENUITEM item{};
        char text[256] = "";
        // A skipped item shifts the positions in the QMenu against those in the model, which is
        // why actions are matched by id and not by index.
        if (!PmQueryMenuItem(hwndMenu, i, &item, sizeof text, text)) continue;
        if (item.afStyle & MIS_SEPARATOR) {
            m->addSeparator();
            continue;
        }
        // PmText turns "~Save & exit" into "&Save && exit": the tilde becomes Qt's mnemonic and a
        // real ampersand stays visible.
        QString t = PmText(text, true);
        if (item.afStyle & MIS_SUBMENU && item.hwndSubMenu) {
            // The model hears about the submenu before its items are read, so changes it makes in
            // answer still get in. The recursion builds the whole tree at once, so this happens
            // for each enabled or disabled submenu now, not when the user opens it.
            PmViewMenuInit(item.hwndSubMenu);
            QMenu* sub = BuildMenu(item.hwndSubMenu, m);
            sub->setTitle(t);
            QAction* a = m->addMenu(sub);
            a->setEnabled(!(item.afAttribute & MIA_DISABLED));
            a->setProperty("pmId", (int)item.id);
            continue;
        }
        QAction* a = m->addAction(t);
        a->setProperty("pmId", (int)item.id);
        a->setEnabled(!(item.afAttribute & MIA_DISABLED));
        if (item.afAttribute & MIA_CHECKED) {
            // Qt ignores setChecked on an action that is not checkable.
            a->setCheckable(true);
            a->setChecked(true);
        }
        // The handler runs long after this pass of the loop, so it captures the id and the menu
        // handle by value.
        USHORT id = item.id;
        QObject::connect(a, &QAction::triggered, [hwndMenu, id] { PmViewMenuSelect(hwndMenu, id); });
    }
    return m;
}

void PopupSystemMenu(HWND hwndFrame, QPoint global) {
    HWND sys = WinWindowFromID(hwndFrame, FID_SYSMENU);
    if (!sys) return;
    MENUITEM item{};
    char text[64];
    // The system menu window holds the real menu as the submenu of its first item; without one
    // there is nothing to pop up.
    if (!PmQueryMenuItem(sys, 0, &item, sizeof text, text) || !item.hwndSubMenu) return;
    PmViewMenuInit(item.hwndSubMenu);
    QMenu* m = BuildMenu(item.hwndSubMenu, WidgetOf(hwndFrame));
    // exec returns once the menu has closed. The choice reaches the model through the handlers set
    // in BuildMenu, so the result is not used.
    m->exec(global);
    m->deleteLater();
}

BOOL PopupMenu(HWND hwndMenu, HWND owner, LONG x, LONG y, LONG idItem, ULONG fs) {
    (void)fs;
    PmViewMenuInit(hwndMenu);
    // Without an owner the point is taken in desktop coordinates.
    HWND parent = owner ? owner : HWND_DESKTOP;
    QMenu* m = BuildMenu(hwndMenu, WidgetOf(owner));
    QPoint at = ToQtPoint(parent, x, y);
    // Stays null when no action of the top level has the id; items inside submenus are not
    // searched.
    QAction* under = nullptr;
    for (QAction* a : m->actions())
        if (a->property("pmId").toInt() == idItem) under = a;
    // PU_POSITIONONITEM: Qt puts the given item at the point.
    m->exec(at, (fs & PU_POSITIONONITEM) ? under : nullptr);
    m->deleteLater();
    return TRUE;
}

namespace {
// Once the box has its size, it goes wholly onto the monitor of its owner.
class OnMonitorWhenShown : public QObject {
public:
    // Keeps only the handle; PlaceOnMonitor looks up the area when the box shows, and leaves a box
    // alone that already lies wholly inside it.
    explicit OnMonitorWhenShown(HWND o) : owner(o) {}
    HWND owner;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(o)) PlaceOnMonitor(w, owner);
        // The box must still get its own Show event, so nothing is held back.
        return false;
    }
};

struct BoxButton {
    const char* label;
    ULONG id;
};

// The low four bits of the style choose the set, and any value not listed gives a lone OK. The
// order counts: it is the order on screen, the default button is an index into it, and MessageBox
// falls back on the last entry.
std::vector<BoxButton> BoxButtons(ULONG style) {
    switch (style & 0x000F) {
    case MB_OKCANCEL: return {{"OK", MBID_OK}, {"Cancel", MBID_CANCEL}};
    case MB_RETRYCANCEL: return {{"Retry", MBID_RETRY}, {"Cancel", MBID_CANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"Abort", MBID_ABORT}, {"Retry", MBID_RETRY}, {"Ignore", MBID_IGNORE}};
    case MB_YESNO: return {{"Yes", MBID_YES}, {"No", MBID_NO}};
    case MB_YESNOCANCEL: return {{"Yes", MBID_YES}, {"No", MBID_NO}, {"Cancel", MBID_CANCEL}};
    case MB_CANCEL: return {{"Cancel", MBID_CANCEL}};
    case MB_ENTER: return {{"Enter", MBID_ENTER}};
    case MB_ENTERCANCEL: return {{"Enter", MBID_ENTER}, {"Cancel", MBID_CANCEL}};
    default: return {{"OK", MBID_OK}};
    }
}

// When *any comes back false the returned picture is only a filler and must not be shown.
QStyle::StandardPixmap BoxIcon(ULONG style, bool* any) {
    *any = true;
    switch (style & 0x00F0) {
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONEXCLAMATION: return QStyle::SP_MessageBoxWarning;
    case MB_ICONASTERISK: return QStyle::SP_MessageBoxInformation;
    case MB_ICONHAND: return QStyle::SP_MessageBoxCritical;
    default: *any = false; return QStyle::SP_MessageBoxInformation;
    }
}

// For a window the model holds, the model decides whether it is modal; for the view's own windows,
// such as message boxes, Qt does.
bool IsModalWindow(QWidget* w) {
    if (!w || !w->isVisible()) return false;
    HWND h = HwndOf(w);
    return h ? PmQueryModal(h) != FALSE : w->isModal();
}

// A box stays above the window the user is answering: the modal dialog
// that runs (which asked), else its owner.
QWidget* BoxParent(HWND owner) {
    QWidget* active = QApplication::activeWindow();
    if (IsModalWindow(active)) return active;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (IsModalWindow(t) && HwndOf(t)) return t;
    // Handles up to HWND_BOTTOM are special values, not windows with a widget. The owner may be a
    // control, so its top-level window becomes the parent.
    QWidget* ow = owner > HWND_BOTTOM ? WidgetOf(owner) : nullptr;
    return ow ? ow->window() : nullptr;
}

}  // namespace

ULONG MessageBox(HWND owner, PCSZ text, PCSZ title, ULONG style) {
    DrawnFrame box(BoxParent(owner), false);
    OnMonitorWhenShown placer(owner);
    box.installEventFilter(&placer);
    box.setWindowTitle(QString::fromLocal8Bit(title ? title : ""));
    auto* body = new QHBoxLayout;
    bool haveIcon = false;
    QStyle::StandardPixmap icon = BoxIcon(style, &haveIcon);
    if (haveIcon) {
        auto* i = new QLabel;
        i->setPixmap(box.style()->standardIcon(icon).pixmap(32, 32));
        i->setAlignment(Qt::AlignTop);
        body->addWidget(i);
    }
    auto* label = new QLabel(QString::fromLocal8Bit(text ? text : ""));
    label->setWordWrap(true);
    label->setMinimumWidth(180);
    label->setMaximumWidth(480);
    body->addWidget(label, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    std::vector<BoxButton> buttons = BoxButtons(style);
    // These are zero-based positions. With MB_YESNOCANCEL, MB_DEFBUTTON3 gives 2, which is Cancel;
    // with MB_YESNO the same 2 is out of range and the next line goes back to 0, Yes.
    size_t def = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    if (def >= buttons.size()) def = 0;
    ULONG answer = 0;
    for (size_t i = 0; i < buttons.size(); i++) {
        auto* b = new QPushButton(buttons[i].label);
        b->setAutoDefault(true);
        b->setDefault(i == def);
        ULONG id = buttons[i].id;
        // The references to locals hold because the box lives and closes inside this call: exec
        // does not return before accept or reject.
        QObject::connect(b, &QPushButton::clicked, &box, [&box, &answer, id] {
            answer = id;
            box.accept();
        });
        row->addWidget(b);
        if (i == def) b->setFocus();
    }
    row->addStretch(1);
    auto* all = new QVBoxLayout(&box);
    all->setContentsMargins(10, 8, 10, 8);
    all->addLayout(body);
    all->addLayout(row);
    // System modal blocks every window of this program; otherwise only the box's parent and the
    // windows above that are blocked.
    box.setWindowModality((style & MB_SYSTEMMODAL) ? Qt::ApplicationModal : Qt::WindowModal);
    box.exec();
    if (answer) return answer;
    // Closed without a button (Esc, the system menu): the cancel button if
    // there is one.
    for (auto& b : buttons)
        if (b.id == MBID_CANCEL) return MBID_CANCEL;
    // Without a cancel button the last one counts: closing a Yes/No box answers No, and a lone OK
    // answers OK.
    return buttons.back().id;
}

namespace {

// Follows the mouse while a button is held: the rectangle spans the
// starting point and the pointer, kept inside the boundary.
class Tracker : public QObject {
public:
    // The band is a child of the widget so that it draws inside it, yet it is a member here: its
    // destructor takes it out of the widget's children, so it is not deleted twice.
    Tracker(QWidget* w, PTRACKINFO p) : widget(w), pti(p), band(QRubberBand::Rectangle, w) {}
    QWidget* widget;
    PTRACKINFO pti;
    QRubberBand band;
    QEventLoop loop;
    bool ok = true;
    // The fixed corner in the widget's model coordinates, with y growing upwards; TrackRect sets
    // it before the first Update.
    POINTL anchor{0, 0};

    POINTL Clamp(QPoint q) const {
        // Turns Qt's y, counted from the top, into the model's: in a widget 100 high, row 10
        // becomes 89.
        LONG x = q.x(), y = widget->height() - 1 - q.y();
        const RECTL& b = pti->rclBoundary;
        if (pti->fs & (TF_ALLINBOUNDARY | TF_PARTINBOUNDARY)) {
            // The right and top edges are exclusive, so a boundary from 0 to 200 keeps x within 0
            // to 199.
            x = std::max(b.xLeft, std::min(x, b.xRight - 1));
            y = std::max(b.yBottom, std::min(y, b.yTop - 1));
        }
        return POINTL{x, y};
    }
    void Update(QPoint q) {
        POINTL p = Clamp(q);
        RECTL r{std::min(anchor.x, p.x), std::min(anchor.y, p.y), std::max(anchor.x, p.x), std::max(anchor.y, p.y)};
        // A limit of zero or less means no limit in that direction.
        LONG maxW = pti->ptlMaxTrackSize.x, maxH = pti->ptlMaxTrackSize.y;
        if (maxW > 0 && r.xRight - r.xLeft > maxW) r.xRight = r.xLeft + maxW;
        if (maxH > 0 && r.yTop - r.yBottom > maxH) r.yTop = r.yBottom + maxH;
        // The caller's structure is written on every move, so it holds the current rectangle when
        // the loop ends, also after Esc.
        pti->rclTrack = r;
        int h = widget->height();
        // Back to Qt's downward y: at height 100, a top of 89 and a bottom of 40 become rows 10
        // and 59. The QRect made from two points includes both.
        band.setGeometry(QRect(QPoint((int)r.xLeft, h - 1 - (int)r.yTop), QPoint((int)r.xRight, h - 1 - (int)r.yBottom)));
    }
    // Returning true keeps mouse and key events from the widget, which would otherwise act on the
    // drag as well.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseMove: Update(static_cast<QMouseEvent*>(e)->position().toPoint()); return true;
        case QEvent::MouseButtonRelease:
            // The release may come at a point no move event reported, so the rectangle is brought
            // up to date before the loop ends.
            Update(static_cast<QMouseEvent*>(e)->position().toPoint());
            loop.quit();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
                ok = false;
                loop.quit();
            }
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        default: return false;
        }
    }
};

}  // namespace

BOOL TrackRect(HWND hwnd, PTRACKINFO pti) {
    QWidget* w = WidgetOf(hwnd);
    if (!w || !pti) return FALSE;
    // The button that started the tracking is already up: nothing to track.
    if (!ButtonHeld(hwnd)) return TRUE;
    Tracker t(w, pti);
    // The anchor must be copied first, because Update overwrites rclTrack.
    t.anchor = POINTL{pti->rclTrack.xLeft, pti->rclTrack.yBottom};
    // The pointer may have moved since the press; this gives the band its geometry before it
    // shows.
    t.Update(w->mapFromGlobal(QCursor::pos()));
    t.band.show();
    w->installEventFilter(&t);
    w->grabMouse();
    w->grabKeyboard();
    t.loop.exec();
    // The grabs and the filter are undone before the tracker goes out of scope, so the widget gets
    // its input back.
    w->releaseKeyboard();
    w->releaseMouse();
    w->removeEventFilter(&t);
    ButtonReleased(hwnd);  // the release went to the tracker, not the window
    // FALSE here means the user pressed Esc.
    return t.ok;
}

}  // namespace qtview
