// The Qt view: attaches to the window model, mirrors every shown window as
// a Qt widget and serves the model's requests (message boxes, menus,
// rectangle tracking, pointer, bell). Notifications may come from any
// thread; they are queued and applied on the main thread.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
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
        if (QWidget* w = Ensure(e.hwnd))
            if (w->isVisible()) {
                w->raise();
                w->activateWindow();
            }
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

BOOL OnScreenSize(LONG* cx, LONG* cy) {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return FALSE;
    *cx = s->geometry().width();
    *cy = s->geometry().height();
    return TRUE;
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
    OnCreated, OnDestroyed, OnChanged, OnInvalidate, OnBeep, OnPointer, OnFocus, OnActive,
    MessageBox, PopupMenu, TrackRect, OnScreenSize, OnWaitEvents, OnWake,
};

int argcCopy = 1;
char argv0[] = "pixoran";
char* argvCopy[] = {argv0, nullptr};

}  // namespace

QWidget* WidgetOf(HWND hwnd) {
    auto it = widgets.find(hwnd);
    return it == widgets.end() ? nullptr : it->second.data();
}

HWND HwndOf(const QWidget* w) { return w ? (HWND)w->property("pmHwnd").toULongLong() : 0; }

int ScreenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 1080;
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
    app->installEventFilter(new UserFocus(bridge));
    gpi::SetRepaintHook(OnSurfaceChanged);
    InstallClipboard();
    InstallFileDialog();
    InstallHelp();
    WinSetView(&table);
    return 0;
}

void PmViewStop() {
    if (!app) return;
    WinSetView(nullptr);
    gpi::SetRepaintHook(nullptr);
    for (auto& [h, w] : widgets)
        if (w && !w->parentWidget()) w->deleteLater();
    widgets.clear();
    QCoreApplication::processEvents();
}
