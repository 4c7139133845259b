// Internals of the Qt view shared by its sources.
#pragma once
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include "platform/os2def.h"
#include "platform/view.h"
#include "platform/pmwin.h"

namespace qtview {

QWidget* WidgetOf(HWND hwnd);               // the widget showing a window, or null
HWND HwndOf(const QWidget* w);              // the window a widget shows, or 0
QRect ToQt(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy);  // model position (parent coords) to Qt
QPoint ToQtPoint(HWND parent, LONG x, LONG y);            // model point in parent to global Qt
int ScreenHeight();                         // of the primary screen, whose bottom left is the model's origin
// Moves a window of the view's own (help, message box) wholly onto the
// monitor the model keeps the owner's windows on; centred there when it is
// not on it already, or always with `centre`.
void PlaceOnMonitor(QWidget* w, HWND owner, bool centre = false);
QColor SysColor(LONG sysclr);
QString PmText(const char* text, bool mnemonic);          // "~" mnemonics to "&"
QString Text(HWND hwnd);

// Window widgets (widgets.cpp)
QWidget* CreateWidgetFor(HWND hwnd, QWidget* parent);     // by class; null for windows not shown
void SyncWidget(HWND hwnd, QWidget* w, ULONG what);
void RepaintSurface(HWND hwnd);
bool ButtonHeld(HWND hwnd);                               // a mouse button is down over the window
void ButtonReleased(HWND hwnd);
void UpdateFrames();                                      // frame controls may have changed
void ForwardKey(QKeyEvent* e);                            // a key for the model (WM_CHAR)
// Gives a control's keys to the accelerator tables of its frames first.
class AccelKeyFilter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override;
};

// Menus, message boxes, rectangle tracking (menus.cpp)
QMenu* BuildMenu(HWND hwndMenu, QWidget* parent);         // a QMenu of the model's menu tree
void PopupSystemMenu(HWND hwndFrame, QPoint global);
BOOL PopupMenu(HWND hwndMenu, HWND owner, LONG x, LONG y, LONG idItem, ULONG fs);
ULONG MessageBox(HWND owner, PCSZ text, PCSZ title, ULONG style);
BOOL TrackRect(HWND hwnd, PTRACKINFO pti);

// Moving or sizing a window by its drawn title bar or border: the window
// manager is asked on the press, or without one the frame follows the
// mouse itself. A quick click on a busy machine can let the release come
// before the manager has taken the mouse: the window would then follow the
// mouse until the next click, so a release that reaches the frame after it
// asked ends the manager's move.
struct FrameDrag {
    enum { Idle, Asked, Following } state = Idle;
    Qt::Edges edges;
    QPoint start;
    QRect geometry;
    void Press(QWidget* w, QMouseEvent* e, Qt::Edges pressedEdges);
    bool Move(QWidget* w, QMouseEvent* e, QSize minimum);  // false when the frame is not following the mouse
    void Release(QWidget* w);
};

// The program's own frame for windows the model does not hold as frames
// (drawnframe.cpp): message boxes and the help window. Closing it (Esc, the
// system menu, Alt+F4) rejects the dialog.
class DrawnFrame : public QDialog {
public:
    DrawnFrame(QWidget* parent, bool sizable);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool sizable;
    FrameDrag drag;
    int Border() const;
    int TitleHeight() const;
    QRect SysMenuRect() const;
    QRect CaptionRect() const;
    Qt::Edges EdgesAt(QPoint pos) const;
};
// Frame parts shared with the model's frames.
void PaintFrameBorder(QPainter& p, QRect all, int border, bool active);
void PaintCaption(QPainter& p, QRect caption, const QString& title, bool active);
void PaintFrameButton(QPainter& p, QRect r);
void PaintSysMenuButton(QPainter& p, QRect r);
bool WindowManagerRunning();  // an X window manager (or another desktop) manages windows

// Stacking (view.cpp): a window raised brings the windows it owns (model
// owners, and the Qt parents of message boxes) above it, as PM keeps owned
// windows above their owners.
QWidget* RaiseWithOwned(QWidget* w);  // returns the topmost window raised
// A window's geometry while the user drags it by its drawn frame: moved by
// delta (no edges), or those edges moved, never smaller than minimum.
QRect DraggedGeometry(QRect start, QPoint delta, Qt::Edges edges, QSize minimum);


// Desktop services (clipboard_qt.cpp, filedlg_qt.cpp, help_qt.cpp)
const gpi::_CLIPHOOKS* ClipboardServices();
gpi::PFNFILEDLG FileDialogService();
help::PFNSHOWHELP HelpService();
QImage SurfaceImage(HWND hwnd);                           // the surface as the user sees it

}  // namespace qtview
