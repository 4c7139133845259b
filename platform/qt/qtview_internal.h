// Internals of the Qt view shared by its sources.
#pragma once
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include "platform/os2def.h"
#include "platform/pmwin.h"

namespace qtview {

QWidget* WidgetOf(HWND hwnd);               // the widget showing a window, or null
HWND HwndOf(const QWidget* w);              // the window a widget shows, or 0
QRect ToQt(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy);  // model position (parent coords) to Qt
QPoint ToQtPoint(HWND parent, LONG x, LONG y);            // model point in parent to global Qt
int ScreenHeight();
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

// Desktop services (clipboard_qt.cpp, filedlg_qt.cpp, help_qt.cpp)
void InstallClipboard();
void InstallFileDialog();
void InstallHelp();
QImage SurfaceImage(HWND hwnd);                           // the surface as the user sees it

}  // namespace qtview
