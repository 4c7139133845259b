// The Qt view: attaches to the window model, mirrors every shown window as
// a Qt widget and serves the model's requests (message boxes, menus,
// rectangle tracking, pointer, bell). Notifications may come from any
// thread; they are queued and applied on the main thread.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>
#include "platform/gpi_internal.h"
#include "platform/qt/pmview.h"
#include "platform/qt/qtview_internal.h"
#include "platform/view.h"

namespace qtview {

namespace {

enum EventKind { EV_CREATED, EV_DESTROYED, EV_CHANGED, EV_INVALIDATE, EV_REPAINT, EV_POINTER, EV_FOCUS, EV_ACTIVE };
struct Event {
    EventKind kind;
    HWND hwnd;
    ULONG what;
};

QApplication* app = nullptr;
QObject* bridge = nullptr;
std::mutex queueLock;
std::deque<Event> pending;
bool flushPosted = false;
std::map<HWND, QPointer<QWidget>> widgets;
bool waitCursor = false;

void Flush();

void Queue(EventKind kind, HWND hwnd, ULONG what) {
    bool post;
    {
        std::lock_guard<std::mutex> g(queueLock);
        pending.push_back(Event{kind, hwnd, what});
        post = !flushPosted;
        flushPosted = true;
    }
    if (post && bridge) QMetaObject::invokeMethod(bridge, [] { Flush(); }, Qt::QueuedConnection);
}

bool IsMenuOrObject(HWND hwnd) {
    char cls[64];
    PmQueryClassName(hwnd, sizeof cls, cls);
    return !strcmp(cls, "#4") || !strcmp(cls, "#9");
}

// Creates the widget of a window (and, for a new top-level window, of its
// descendants) when its parent is shown by the view.
QWidget* Ensure(HWND hwnd) {
    auto it = widgets.find(hwnd);
    if (it != widgets.end() && it->second) return it->second;
    if (!WinIsWindow(0, hwnd) || IsMenuOrObject(hwnd)) return nullptr;
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    QWidget* pw = nullptr;
    if (parent != HWND_DESKTOP) {
        if (parent == HWND_OBJECT || parent == 0) return nullptr;
        pw = Ensure(parent);
        if (!pw) return nullptr;
    }
    QWidget* w = CreateWidgetFor(hwnd, pw);
    if (!w) return nullptr;
    w->setProperty("pmHwnd", (qulonglong)hwnd);
    widgets[hwnd] = w;
    QObject::connect(w, &QObject::destroyed, [hwnd](QObject*) {
        auto i = widgets.find(hwnd);
        if (i != widgets.end() && !i->second) widgets.erase(i);
    });
    SyncWidget(hwnd, w, 0xFFFFFFFF);
    return w;
}

void Apply(const Event& e) {
    switch (e.kind) {
    case EV_CREATED:
        if (!Ensure(e.hwnd)) UpdateFrames();
        break;
    case EV_DESTROYED: {
        auto it = widgets.find(e.hwnd);
        if (it != widgets.end()) {
            if (it->second) {
                it->second->hide();
                it->second->deleteLater();
            }
            widgets.erase(it);
        }
        UpdateFrames();
        break;
    }
    case EV_CHANGED: {
        QWidget* w = Ensure(e.hwnd);
        if (w) SyncWidget(e.hwnd, w, e.what);
        else UpdateFrames();
        break;
    }
    case EV_INVALIDATE: {
        QWidget* w = Ensure(e.hwnd);
        if (!w) break;
        w->update();
        char cls[64];
        PmQueryClassName(e.hwnd, sizeof cls, cls);
        // Windows of program classes draw themselves: they get WM_PAINT.
        if (cls[0] != '#' && WinIsWindowVisible(e.hwnd)) WinSendMsg(e.hwnd, WM_PAINT, MPVOID, MPVOID);
        break;
    }
    case EV_REPAINT:
        RepaintSurface(e.hwnd);
        break;
    case EV_POINTER:
        if (e.what == SPTR_WAIT && !waitCursor) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            waitCursor = true;
        } else if (e.what != SPTR_WAIT && waitCursor) {
            QApplication::restoreOverrideCursor();
            waitCursor = false;
        }
        break;
    case EV_FOCUS:
        if (QWidget* w = Ensure(e.hwnd)) w->setFocus(Qt::OtherFocusReason);
        break;
    case EV_ACTIVE:
        // Only the window the model holds active now: an older activation
        // in the same batch would otherwise end above it.
        if (WinQueryActiveWindow(HWND_DESKTOP) != e.hwnd) break;
        // The windows it owns come up with it, and the keyboard goes to the
        // topmost of them (a dialog or box that the frame waits for).
        if (QWidget* w = Ensure(e.hwnd))
            if (w->isVisible()) RaiseWithOwned(w)->activateWindow();
        break;
    }
}

void Flush() {
    for (;;) {
        std::deque<Event> batch;
        {
            std::lock_guard<std::mutex> g(queueLock);
            batch.swap(pending);
            if (batch.empty()) {
                flushPosted = false;
                return;
            }
        }
        // Repaints of the same surface collapse into one. So do the changes
        // of one window: a sync reads the model as it is by then, so later
        // notices of that window only add their flags (a list filled with
        // thousands of items is synced once, not once per item).
        std::map<HWND, bool> painted;
        std::map<HWND, size_t> firstChange;
        for (size_t i = 0; i < batch.size(); i++) {
            Event& e = batch[i];
            if (e.kind != EV_CHANGED) continue;
            auto [first, fresh] = firstChange.emplace(e.hwnd, i);
            if (fresh) continue;
            batch[first->second].what |= e.what;
            e.what = 0;
        }
        for (const Event& e : batch) {
            if (e.kind == EV_REPAINT) {
                if (painted[e.hwnd]) continue;
                painted[e.hwnd] = true;
            }
            if (e.kind == EV_CHANGED && e.what == 0) continue;
            Apply(e);
        }
    }
}

// ---- The table the model calls

void OnCreated(HWND h) { Queue(EV_CREATED, h, 0); }
void OnDestroyed(HWND h) { Queue(EV_DESTROYED, h, 0); }
void OnChanged(HWND h, ULONG what) { Queue(EV_CHANGED, h, what); }
void OnInvalidate(HWND h, const RECTL*) { Queue(EV_INVALIDATE, h, 0); }
void OnBeep(ULONG, ULONG) {
    if (bridge) QMetaObject::invokeMethod(bridge, [] { QApplication::beep(); }, Qt::QueuedConnection);
}
void OnPointer(HPOINTER p) { Queue(EV_POINTER, 0, p); }
void OnFocus(HWND h) { Queue(EV_FOCUS, h, 0); }
void OnActive(HWND h) { Queue(EV_ACTIVE, h, 0); }

// The screens as the model sees them, kept by the main thread and read by
// any thread: the primary screen's size, every monitor's work area in model
// coordinates (bottom left of the primary screen at 0, 0) and the scale.
std::mutex screenLock;
QSize primarySize(1920, 1080);
std::vector<RECTL> monitors;
LONG scale = 1000;

void ReadScreens() {
    QScreen* p = QGuiApplication::primaryScreen();
    std::lock_guard<std::mutex> g(screenLock);
    if (!p) return;
    primarySize = p->geometry().size();
    scale = std::max<LONG>(1, (LONG)std::lround(p->devicePixelRatio() * 1000));
    monitors.clear();
    for (QScreen* s : QGuiApplication::screens()) {
        QRect a = s->availableGeometry();
        // At a fractional scale Qt rounds a window's position and its size to
        // device pixels separately, which can put the far edges one device
        // pixel past the screen's: there the work area ends a pixel early.
        if (std::lround(s->devicePixelRatio() * 1000) % 1000) a.adjust(0, 0, -1, -1);
        monitors.push_back(RECTL{a.left(), primarySize.height() - a.top() - a.height(), a.left() + a.width(),
                                 primarySize.height() - a.top()});
    }
}

void WatchScreens() {
    auto watch = [](QScreen* s) {
        QObject::connect(s, &QScreen::geometryChanged, bridge, [] { ReadScreens(); });
        QObject::connect(s, &QScreen::availableGeometryChanged, bridge, [] { ReadScreens(); });
    };
    for (QScreen* s : QGuiApplication::screens()) watch(s);
    QObject::connect(app, &QGuiApplication::screenAdded, bridge, [watch](QScreen* s) {
        watch(s);
        ReadScreens();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, bridge, [] { ReadScreens(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, bridge, [] { ReadScreens(); });
    ReadScreens();
}

BOOL OnScreenSize(LONG* cx, LONG* cy) {
    std::lock_guard<std::mutex> g(screenLock);
    *cx = primarySize.width();
    *cy = primarySize.height();
    return TRUE;
}

// The monitor holding the point, else the one nearest to it.
BOOL OnMonitorRect(LONG x, LONG y, PRECTL rcl) {
    std::lock_guard<std::mutex> g(screenLock);
    if (monitors.empty()) return FALSE;
    auto distance = [x, y](const RECTL& r) {
        LONG dx = x < r.xLeft ? r.xLeft - x : x >= r.xRight ? x - r.xRight + 1 : 0;
        LONG dy = y < r.yBottom ? r.yBottom - y : y >= r.yTop ? y - r.yTop + 1 : 0;
        return (double)dx * dx + (double)dy * dy;
    };
    *rcl = *std::min_element(monitors.begin(), monitors.end(),
                             [&](const RECTL& a, const RECTL& b) { return distance(a) < distance(b); });
    return TRUE;
}

LONG OnScreenScale() {
    std::lock_guard<std::mutex> g(screenLock);
    return scale;
}

void OnWaitEvents(ULONG maxMs) {
    if (QThread::currentThread() != app->thread()) return;
    Flush();
    QTimer timer;
    timer.setSingleShot(true);
    timer.start((int)maxMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Flush();
}

void OnWake() {
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
}

void OnSurfaceChanged(HWND h) { Queue(EV_REPAINT, h, 0); }

const PMVIEW table = {
    OnCreated,         OnDestroyed,      OnChanged,     OnInvalidate,        OnBeep,       OnPointer,
    OnFocus,           OnActive,         MessageBox,    PopupMenu,           TrackRect,    OnScreenSize,
    OnWaitEvents,      OnWake,           OnMonitorRect, OnScreenScale,       OnSurfaceChanged,
    FileDialogService(), HelpService(), ClipboardServices(),
};

// With no window manager nobody raises a window that is clicked: the view
// does, as PM brings a clicked window (and the windows it owns) to the top.
class ClickToRaise : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonPress || !o->isWidgetType()) return false;
        QWidget* top = static_cast<QWidget*>(o)->window();
        if (!top || top->windowType() == Qt::Popup || qobject_cast<QMenu*>(top)) return false;
        if (QApplication::activePopupWidget() || WindowManagerRunning()) return false;
        RaiseWithOwned(top);
        return false;
    }
};
ClickToRaise* clickToRaise = nullptr;

int argcCopy = 1;
char argv0[] = "pixoran";
char* argvCopy[] = {argv0, nullptr};

}  // namespace

// The window a top-level window belongs to: its owner in the model, or for
// the view's own windows (message boxes) their Qt parent.
static QWidget* OwnerWindow(QWidget* t) {
    if (HWND h = HwndOf(t)) {
        HWND owner = WinQueryWindow(h, QW_OWNER);
        QWidget* ow = owner > HWND_BOTTOM ? WidgetOf(owner) : nullptr;
        return ow ? ow->window() : nullptr;
    }
    return t->parentWidget() ? t->parentWidget()->window() : nullptr;
}

static QWidget* RaiseOwned(QWidget* w, int depth) {
    w->raise();
    QWidget* top = w;
    if (depth > 16) return top;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t != w && t->isVisible() && !qobject_cast<QMenu*>(t) && OwnerWindow(t) == w) top = RaiseOwned(t, depth + 1);
    return top;
}

QWidget* RaiseWithOwned(QWidget* w) { return RaiseOwned(w, 0); }

QWidget* WidgetOf(HWND hwnd) {
    auto it = widgets.find(hwnd);
    return it == widgets.end() ? nullptr : it->second.data();
}

HWND HwndOf(const QWidget* w) { return w ? (HWND)w->property("pmHwnd").toULongLong() : 0; }

int ScreenHeight() {
    std::lock_guard<std::mutex> g(screenLock);
    return primarySize.height();
}

void PlaceOnMonitor(QWidget* w, HWND owner, bool centre) {
    RECTL r{};
    if (!PmQueryPlacementRect(owner, &r)) return;
    int h = ScreenHeight();
    QRect area((int)r.xLeft, h - (int)r.yTop, (int)(r.xRight - r.xLeft), (int)(r.yTop - r.yBottom));
    QRect g = w->frameGeometry();
    if (area.contains(g) && !centre) return;
    g.moveCenter(area.center());
    g.moveRight(std::min(g.right(), area.right()));
    g.moveLeft(std::max(g.left(), area.left()));
    g.moveBottom(std::min(g.bottom(), area.bottom()));
    g.moveTop(std::max(g.top(), area.top()));
    w->move(g.topLeft());
}

QRect ToQt(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy) {
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    LONG ph;
    if (parent == HWND_DESKTOP || parent == 0) {
        ph = ScreenHeight();
    } else {
        SWP swp{};
        WinQueryWindowPos(parent, &swp);
        ph = swp.cy;
    }
    return QRect((int)x, (int)(ph - y - cy), (int)std::max<LONG>(cx, 0), (int)std::max<LONG>(cy, 0));
}

QPoint ToQtPoint(HWND parent, LONG x, LONG y) {
    POINTL p{x, y};
    WinMapWindowPoints(parent, HWND_DESKTOP, &p, 1);
    return QPoint((int)p.x, ScreenHeight() - (int)p.y);
}

QColor SysColor(LONG sysclr) {
    ULONG c = (ULONG)WinQuerySysColor(HWND_DESKTOP, sysclr, 0);
    return QColor((int)(c >> 16 & 0xFF), (int)(c >> 8 & 0xFF), (int)(c & 0xFF));
}

QString PmText(const char* text, bool mnemonic) {
    QString s = QString::fromLocal8Bit(text ? text : "");
    if (!mnemonic) return s;
    s.replace("&", "&&");
    s.replace("~", "&");
    return s;
}

QString Text(HWND hwnd) {
    char buf[1024];
    WinQueryWindowText(hwnd, sizeof buf, buf);
    return QString::fromLocal8Bit(buf);
}

}  // namespace qtview

using namespace qtview;

// The user moved the focus to a control (Tab, a click, a shortcut): the
// model follows, so that the control that lost it is told (EN_KILLFOCUS
// ...). Focus the model itself set (EV_FOCUS) is not reported back.
class UserFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::FocusIn || !o->isWidgetType()) return false;
        Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
        if (r != Qt::TabFocusReason && r != Qt::BacktabFocusReason && r != Qt::MouseFocusReason &&
            r != Qt::ShortcutFocusReason)
            return false;
        for (QWidget* w = static_cast<QWidget*>(o); w; w = w->parentWidget())
            if (HWND h = HwndOf(w)) {
                if (WinQueryFocus(HWND_DESKTOP) != h) PmViewFocus(h);
                break;
            }
        return false;
    }
};

int PmViewStart(int* argc, char** argv) {
    if (app) return 0;
    const char* platform = getenv("QT_QPA_PLATFORM");
    const char* display = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (!platform || !*platform) {
        if (display && *display) {
            setenv("QT_QPA_PLATFORM", "xcb", 1);  // windows can be placed only under X
        } else if (!(wayland && *wayland)) {
            fprintf(stderr,
                    "Pixoran: no display. Set DISPLAY to an X server (or run under a desktop session); "
                    "a conversion with -b needs none.\n");
            return 1;
        }
    }
    app = new QApplication(argc ? *argc : argcCopy, argv ? argv : argvCopy);
    if (!QGuiApplication::primaryScreen()) {
        fprintf(stderr, "Pixoran: the display cannot be opened.\n");
        delete app;
        app = nullptr;
        return 1;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QFont f = QApplication::font();
    f.setPixelSize(11);
    QApplication::setFont(f);
    bridge = new QObject;
    clickToRaise = new ClickToRaise;
    app->installEventFilter(clickToRaise);
    WatchScreens();
    app->installEventFilter(new UserFocus(bridge));
    WinSetView(&table);
    return 0;
}

void PmViewStop() {
    if (!app) return;
    WinSetView(nullptr);  // detaches the side services too
    for (auto& [h, w] : widgets)
        if (w && !w->parentWidget()) w->deleteLater();
    widgets.clear();
    QCoreApplication::processEvents();
}
