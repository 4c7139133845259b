/* Watches whether an X client answers the window manager's ping
 * (_NET_WM_PING) the way a window manager checks it: every interval it
 * sends the ping to the window and waits for the echo on the root window.
 * The X server gives the echo only to the client that redirects the root
 * window's structure requests, so the watcher takes that role where no
 * window manager runs and passes every map and configure request through
 * unchanged: the windows behave as with no window manager at all.
 * Prints the longest wait in milliseconds at the end (SIGTERM or the window
 * gone); exits 1 when one wait exceeded the limit.
 * Usage: pixoran-xping <window id> <limit ms> [interval ms] */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

static volatile sig_atomic_t stop;
static void OnTerm(int sig) { (void)sig; stop = 1; }

static long NowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static Window watched;
static int windowGone, redirectRefused;
static int OnError(Display* d, XErrorEvent* e) {
    (void)d;
    if (e->error_code == BadWindow && e->resourceid == watched) windowGone = 1;
    if (e->error_code == BadAccess) redirectRefused = 1;
    return 0;
}

/* Pings not answered yet, oldest first. A client answers in order, so an
 * echo answers every older ping as well (one lost on the way does not count
 * as a client that stopped answering). */
#define MAX_PENDING 4096
static unsigned long pendingStamp[MAX_PENDING];
static long pendingSent[MAX_PENDING];
static int pendingCount;

static void Answered(unsigned long stamp, long now, long* longest) {
    int k = 0;
    while (k < pendingCount && pendingStamp[k] <= stamp) {
        if (now - pendingSent[k] > *longest) *longest = now - pendingSent[k];
        k++;
    }
    for (int i = k; i < pendingCount; i++) {
        pendingStamp[i - k] = pendingStamp[i];
        pendingSent[i - k] = pendingSent[i];
    }
    pendingCount -= k;
}

/* What the X server would have done with no window manager. */
static void PassThrough(Display* d, XEvent* ev) {
    if (ev->type == MapRequest) {
        XMapWindow(d, ev->xmaprequest.window);
    } else if (ev->type == ConfigureRequest) {
        XConfigureRequestEvent* r = &ev->xconfigurerequest;
        XWindowChanges c = {r->x, r->y, r->width, r->height, r->border_width, r->above, r->detail};
        XConfigureWindow(d, r->window, (unsigned)r->value_mask, &c);
    } else if (ev->type == CirculateRequest) {
        XCirculateSubwindows(d, ev->xcirculaterequest.parent,
                             ev->xcirculaterequest.place == PlaceOnTop ? RaiseLowest : LowerHighest);
    }
}

/* Reads echoes until ms have passed. */
static void ReadEchoes(Display* d, Atom protocols, Atom ping, long ms, long* longest) {
    long end = NowMs() + ms;
    int fd = ConnectionNumber(d);
    while (!stop && !windowGone) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == protocols && (Atom)ev.xclient.data.l[0] == ping)
                Answered((unsigned long)ev.xclient.data.l[1], NowMs(), longest);
            else
                PassThrough(d, &ev);
        }
        long left = end - NowMs();
        if (left <= 0) return;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval tv = {left / 1000, (left % 1000) * 1000};
        select(fd + 1, &set, NULL, NULL, &tv);
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s <window id> <limit ms> [interval ms]\n", argv[0]);
        return 2;
    }
    Window win = (Window)strtoul(argv[1], NULL, 0);
    long limit = atol(argv[2]);
    long interval = argc > 3 ? atol(argv[3]) : 250;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xping: cannot open the display\n");
        return 2;
    }
    signal(SIGTERM, OnTerm);
    signal(SIGINT, OnTerm);
    XSetErrorHandler(OnError);
    Window root = DefaultRootWindow(d);
    watched = win;
    XSelectInput(d, root, SubstructureNotifyMask | SubstructureRedirectMask);
    XSync(d, False);
    if (redirectRefused) {
        fprintf(stderr, "xping: a window manager runs; it does the pinging\n");
        return 2;
    }
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    long longest = 0;
    int late = 0, lateShown = 0;
    for (unsigned long stamp = 1; !stop && !windowGone; stamp++) {
        XEvent ev = {0};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)ping;
        ev.xclient.data.l[1] = (long)stamp;
        ev.xclient.data.l[2] = (long)win;
        XSendEvent(d, win, False, NoEventMask, &ev);
        XFlush(d);
        if (pendingCount < MAX_PENDING) {
            pendingStamp[pendingCount] = stamp;
            pendingSent[pendingCount++] = NowMs();
        }
        ReadEchoes(d, protocols, ping, interval, &longest);
        long age = pendingCount ? NowMs() - pendingSent[0] : 0;
        if (age > longest) longest = age;
        if (age > limit && !lateShown) {
            late = lateShown = 1;
            fprintf(stderr, "xping: no answer for %ld ms\n", age);
        }
        if (!pendingCount) lateShown = 0;
    }
    printf("%ld\n", longest);
    XCloseDisplay(d);
    return late;
}
