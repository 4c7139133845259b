// Popup and system menus built from the model's menu trees, message boxes,
// and rectangle tracking with a rubber band.
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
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
    m->setProperty("pmHwnd", (qulonglong)hwndMenu);
    LONG n = PmQueryMenuCount(hwndMenu);
    for (LONG i = 0; i < n; i++) {
        MENUITEM item{};
        char text[256] = "";
        if (!PmQueryMenuItem(hwndMenu, i, &item, sizeof text, text)) continue;
        if (item.afStyle & MIS_SEPARATOR) {
            m->addSeparator();
            continue;
        }
        QString t = PmText(text, true);
        if (item.afStyle & MIS_SUBMENU && item.hwndSubMenu) {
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
            a->setCheckable(true);
            a->setChecked(true);
        }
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
    if (!PmQueryMenuItem(sys, 0, &item, sizeof text, text) || !item.hwndSubMenu) return;
    PmViewMenuInit(item.hwndSubMenu);
    QMenu* m = BuildMenu(item.hwndSubMenu, WidgetOf(hwndFrame));
    m->exec(global);
    m->deleteLater();
}

BOOL PopupMenu(HWND hwndMenu, HWND owner, LONG x, LONG y, LONG idItem, ULONG fs) {
    (void)fs;
    PmViewMenuInit(hwndMenu);
    HWND parent = owner ? owner : HWND_DESKTOP;
    QMenu* m = BuildMenu(hwndMenu, WidgetOf(owner));
    QPoint at = ToQtPoint(parent, x, y);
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
    explicit OnMonitorWhenShown(HWND o) : owner(o) {}
    HWND owner;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(o)) PlaceOnMonitor(w, owner);
        return false;
    }
};
}  // namespace

ULONG MessageBox(HWND owner, PCSZ text, PCSZ title, ULONG style) {
    QMessageBox box(WidgetOf(owner));
    OnMonitorWhenShown placer(owner);
    box.installEventFilter(&placer);
    box.setWindowTitle(QString::fromLocal8Bit(title ? title : ""));
    box.setText(QString::fromLocal8Bit(text ? text : ""));
    switch (style & 0x00F0) {
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    struct B { const char* label; ULONG id; QMessageBox::ButtonRole role; };
    std::vector<B> buttons;
    switch (style & 0x000F) {
    case MB_OKCANCEL: buttons = {{"OK", MBID_OK, QMessageBox::AcceptRole}, {"Cancel", MBID_CANCEL, QMessageBox::RejectRole}}; break;
    case MB_RETRYCANCEL: buttons = {{"Retry", MBID_RETRY, QMessageBox::AcceptRole}, {"Cancel", MBID_CANCEL, QMessageBox::RejectRole}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{"Abort", MBID_ABORT, QMessageBox::RejectRole}, {"Retry", MBID_RETRY, QMessageBox::AcceptRole},
                   {"Ignore", MBID_IGNORE, QMessageBox::AcceptRole}};
        break;
    case MB_YESNO: buttons = {{"Yes", MBID_YES, QMessageBox::YesRole}, {"No", MBID_NO, QMessageBox::NoRole}}; break;
    case MB_YESNOCANCEL:
        buttons = {{"Yes", MBID_YES, QMessageBox::YesRole}, {"No", MBID_NO, QMessageBox::NoRole},
                   {"Cancel", MBID_CANCEL, QMessageBox::RejectRole}};
        break;
    case MB_CANCEL: buttons = {{"Cancel", MBID_CANCEL, QMessageBox::RejectRole}}; break;
    case MB_ENTER: buttons = {{"Enter", MBID_ENTER, QMessageBox::AcceptRole}}; break;
    case MB_ENTERCANCEL: buttons = {{"Enter", MBID_ENTER, QMessageBox::AcceptRole}, {"Cancel", MBID_CANCEL, QMessageBox::RejectRole}}; break;
    default: buttons = {{"OK", MBID_OK, QMessageBox::AcceptRole}}; break;
    }
    std::vector<QPushButton*> made;
    for (auto& b : buttons) made.push_back(box.addButton(b.label, b.role));
    size_t def = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    if (def < made.size()) box.setDefaultButton(made[def]);
    box.setWindowModality((style & MB_SYSTEMMODAL) ? Qt::ApplicationModal : Qt::WindowModal);
    box.exec();
    for (size_t i = 0; i < made.size(); i++)
        if (box.clickedButton() == made[i]) return buttons[i].id;
    // Closed without a button: the cancel button if there is one.
    for (auto& b : buttons)
        if (b.id == MBID_CANCEL) return MBID_CANCEL;
    return buttons.back().id;
}

namespace {

// Follows the mouse while a button is held: the rectangle spans the
// starting point and the pointer, kept inside the boundary.
class Tracker : public QObject {
public:
    Tracker(QWidget* w, PTRACKINFO p) : widget(w), pti(p), band(QRubberBand::Rectangle, w) {}
    QWidget* widget;
    PTRACKINFO pti;
    QRubberBand band;
    QEventLoop loop;
    bool ok = true;
    POINTL anchor{0, 0};

    POINTL Clamp(QPoint q) const {
        LONG x = q.x(), y = widget->height() - 1 - q.y();
        const RECTL& b = pti->rclBoundary;
        if (pti->fs & (TF_ALLINBOUNDARY | TF_PARTINBOUNDARY)) {
            x = std::max(b.xLeft, std::min(x, b.xRight - 1));
            y = std::max(b.yBottom, std::min(y, b.yTop - 1));
        }
        return POINTL{x, y};
    }
    void Update(QPoint q) {
        POINTL p = Clamp(q);
        RECTL r{std::min(anchor.x, p.x), std::min(anchor.y, p.y), std::max(anchor.x, p.x), std::max(anchor.y, p.y)};
        LONG maxW = pti->ptlMaxTrackSize.x, maxH = pti->ptlMaxTrackSize.y;
        if (maxW > 0 && r.xRight - r.xLeft > maxW) r.xRight = r.xLeft + maxW;
        if (maxH > 0 && r.yTop - r.yBottom > maxH) r.yTop = r.yBottom + maxH;
        pti->rclTrack = r;
        int h = widget->height();
        band.setGeometry(QRect(QPoint((int)r.xLeft, h - 1 - (int)r.yTop), QPoint((int)r.xRight, h - 1 - (int)r.yBottom)));
    }
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseMove: Update(static_cast<QMouseEvent*>(e)->position().toPoint()); return true;
        case QEvent::MouseButtonRelease:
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
    t.anchor = POINTL{pti->rclTrack.xLeft, pti->rclTrack.yBottom};
    t.Update(w->mapFromGlobal(QCursor::pos()));
    t.band.show();
    w->installEventFilter(&t);
    w->grabMouse();
    w->grabKeyboard();
    t.loop.exec();
    w->releaseKeyboard();
    w->releaseMouse();
    w->removeEventFilter(&t);
    ButtonReleased(hwnd);  // the release went to the tracker, not the window
    return t.ok;
}

}  // namespace qtview
