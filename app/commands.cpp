// The command dispatcher of the main window: every menu item, accelerator
// key and program command arrives here as WM_COMMAND and runs its operation,
// records its history line and brings the display up to date.
#include "app/commands.h"

#include "app/program.h"
#include "core/commands.h"
#include "core/dither_thread.h"

#include <cstdio>
#include <cstring>

#include "core/display.h"
#include "core/load.h"
#include "core/menus.h"
#include "core/program.h"
#include "core/save.h"
#include "core/selection.h"
#include "core/settings.h"
#include "dialogs/clipboard.h"
#include "dialogs/colour.h"
#include "dialogs/filesave.h"
#include "dialogs/options.h"
#include "dialogs/params.h"
#include "dialogs/slideshow.h"
#include "imageops/colormap.h"
#include "imageops/dither.h"
#include "imageops/transform.h"
#include "print/printdlg.h"
#include "platform/pmdos.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

namespace {

// Crop and Zoom need a rectangle and ask here first. All four edges zero means that none is set.
bool HaveSelection() {
    return selection.xLeft || selection.yBottom || selection.xRight || selection.yTop;
}

// Has to follow a change of the colour map or of colorCount and precede the rebuilding of the
// display, which would otherwise work with the old palette.
void NormalPalette() {
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                  image.colorCount, PaletteNormal);
}

void WaitPointer(bool wait) { WinSetPointer(HWND_DESKTOP, wait ? hptrWait : hptrArrow); }

// Patterns with one number leave b unused, as snprintf ignores surplus arguments. Lines longer
// than 79 characters are cut.
void HistoryF(const char* pattern, int a, int b = 0) {
    char text[80];
    snprintf(text, sizeof text, pattern, a, b);
    AddHistory(text);
}

// ---- Size, crop and zoom

void Resize(int newWidth, int newHeight, const char* history) {
    // Scaled sizes are truncated and can reach 0: fitting a 2000 x 2 picture to 640 x 480 scales
    // by 0.32, which makes the height 0.64 and then 0. At least one pel is kept in each direction.
    if (newWidth < 1) newWidth = 1;
    if (newHeight < 1) newHeight = 1;
    if (const char* failure = ResizeImage(&image.pixels, &image.width, &image.height, newWidth, newHeight, &imageInfo))
        ShowError("%s", failure);
    if (history) AddHistory(history);
    RefreshDisplay();
}

// The smaller ratio is used, so both sides fit and the proportions stay. For 1600 x 900 on 640 x
// 480 the ratios are 0.4 and about 0.53, giving 640 x 360. A small picture is enlarged: 320 x 200
// becomes 640 x 400.
void FitScreen(int sw, int sh, const char* history) {
    double sx = (double)sw / image.width, sy = (double)sh / image.height;
    double scale = sx < sy ? sx : sy;
    Resize((int)(image.width * scale), (int)(image.height * scale), history);
}

void CustomResize() {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, CustomResizeDlgProc, NULLHANDLE, DLG_CUSTOMRESIZE, nullptr);
    if (!dlg) return;
    ULONG result = WinProcessDlg(dlg);
    // The fields must be read after the dialog has ended but before its window is destroyed. A
    // zero result discards them.
    LONG w = QuerySpinValue(dlg, IDC_RESIZE_WIDTH), h = QuerySpinValue(dlg, IDC_RESIZE_HEIGHT);
    WinDestroyWindow(dlg);
    if (!result) return;
    // Resize applies the same lower limit, but the history text is composed here and should name
    // the size really used.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    char text[80];
    snprintf(text, sizeof text, "Image resized to %d x %d", (int)w, (int)h);
    Resize((int)w, (int)h, text);
}

void Crop() {
    if (!HaveSelection()) {
        ShowTitledError("Need to set a cropping rectangle", "Cropping Error");
        return;
    }
    CropToSelection();
    AddHistory("Cropped Image");
    RefreshDisplay();
}

void AutoCropWith(int method, const char* history) {
    AutoCropImage(method);
    AddHistory(history);
    RefreshDisplay();
}

void CustomAutoCrop() {
    if (!WinDlgBox(HWND_DESKTOP, hwndFrame, CustomCropDlgProc, NULLHANDLE, DLG_CUSTOMCROP, nullptr)) return;
    // The user's value goes through the same parameter as the fixed methods 0 to 3 that
    // AutoCropWith passes.
    AutoCropImage(settings.customCropValue);
    HistoryF("Custom cropping, %d", settings.customCropValue);
    RefreshDisplay();
}

// One command toggles both ways. In either direction zoomed changes only after RefreshDisplay, so
// the refresh still runs with the old value.
void Zoom() {
    if (zoomed) {
        ZoomOut();
        SetMenuState(ZoomedOut);
        AddHistory("Zoomed Out");
        RefreshDisplay();
        zoomed = 0;
    } else if (!HaveSelection()) {
        ShowTitledError("Need to set a zoom rectangle", "Zoom Error");
    } else {
        SetMenuState(ZoomedIn);
        // The menus were switched before the attempt, so a failure has to switch them back. zoomed
        // is still 0 then, and no history line is written.
        if (!ZoomIn()) {
            SetMenuState(ZoomedOut);
            return;
        }
        AddHistory("Zoomed In");
        RefreshDisplay();
        zoomed = 1;
    }
}

void Flip(int direction, const char* history) {
    FlipImage(image.pixels, image.width, image.height, direction);
    AddHistory(history);
    RefreshDisplay();
}

// Width and height go by address because a quarter turn exchanges them: 640 x 480 becomes 480 x
// 640. The pixel pointer goes by value, so image.pixels keeps pointing to the same block.
void Rotate(int direction, const char* history) {
    if (const char* failure = RotateImage(image.pixels, &image.width, &image.height, direction))
        ShowError("%s", failure);
    AddHistory(history);
    RefreshDisplay();
}

// ---- Colours

typedef void (*MapOperation)(uchar*, uchar*, uchar*, int);

// The operation receives only the colour map and its count. The pixels keep their indexes, and the
// new look comes from rebuilding palette and display. A null history, as for CMD_GREY, records
// nothing.
void ColorMapOperation(MapOperation op, const char* history) {
    op(image.colormap.red, image.colormap.green, image.colormap.blue, image.colorCount);
    NormalPalette();
    RebuildDisplay();
    if (history) AddHistory(history);
}

void BWDither() {
    // The colour count is passed by address and may come back changed, which is why the palette is
    // built only afterwards.
    if (const char* failure = DitherBW(image.pixels, image.width, image.height, image.colormap.red,
                                       image.colormap.green, image.colormap.blue, &image.colorCount))
        ShowError("%s", failure);
    AddHistory("B&W Dithered the image");
    NormalPalette();
    RefreshDisplay();
}

void Reduce() {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, ReduceColorsDlgProc, NULLHANDLE, DLG_REDUCECOLORS, nullptr);
    if (!dlg) return;
    ULONG result = WinProcessDlg(dlg);
    LONG n = QuerySpinValue(dlg, IDC_SPIN203);
    WinDestroyWindow(dlg);
    if (!result) return;
    // A typed count outside 2..256 would leave pixels beyond the colour map.
    if (n < 2) n = 2;
    if (n > 256) n = 256;
    // The reduction runs on this thread and blocks the window until it returns, hence the wait
    // pointer.
    WaitPointer(true);
    ReduceColors(image.pixels, image.colormap.red, image.colormap.green, image.colormap.blue, image.width,
                 image.height, &image.colorCount, (int)n);
    HistoryF("Reduced colors to: %d", (int)n);
    NormalPalette();
    RebuildDisplay();
    WaitPointer(false);
}

// Only starts the work and returns. The result comes back as UM_DITHER_FINISHED, which the client
// window passes to FinishDither.
void FSDither() {
    ULONG answer = WinMessageBox(HWND_DESKTOP, hwndFrame, "Dithering Takes a Loooong Time, Go Ahead?", "Duh?", 0,
                                 MB_YESNO | MB_ICONQUESTION);
    if (answer != MBID_YES) return;
    // The dither owns the picture from here until its end is handled here
    // again (UM_DITHER_FINISHED): nothing may change or rebuild it meanwhile.
    SetMenuState(DitherOn);
    // Set before the thread exists, because the thread may already run before DosCreateThread
    // returns. If it cannot be created, the flag and the menu state are taken back, as no
    // finishing message would ever do that.
    pictureInUse = true;
    TID tid = 0;
    if (DosCreateThread(&tid, DitherToSystemColors, 0, 0, 8192) != NO_ERROR) {
        pictureInUse = false;
        SetMenuState(DitherOff);
        return;
    }
    ditherThreadId = tid;
    // At idle-time priority the dither gets the processor only when nothing else wants it.
    // ToggleLowPriorityDither can change this while it runs.
    DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, tid);
    AddHistory("System Colors, Dithered");
}

// Unlike the dither above, this mapping runs on the window's thread and is complete when the
// function returns, so pictureInUse is not needed.
void DistanceMethod() {
    WaitPointer(true);
    MapToSystemColors();
    image.colorCount = 256;
    // The reset returns the presentation space to its initial state, so the palette has to be
    // built after it, not before.
    GpiResetPS(hpsClient, GRES_ALL);
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                  image.colorCount, PaletteRestoreThenBuild);
    RebuildDisplay();
    WaitPointer(false);
    AddHistory("System Colors, Distance");
}

// The colour dialog with the Open File and Image Information windows out
// of the way; afterwards the display follows the colour map it left.
void ColorCenter() {
    // Remembers whether the window was visible, so that ShowOpenDialogIf does not bring up one the
    // user had closed.
    bool openWasVisible = HideOpenDialog();
    bool infoWasVisible = hwndInfo && WinIsWindowVisible(hwndInfo);
    if (infoWasVisible) WinShowWindow(hwndInfo, FALSE);
    ULONG result = RunColorDialog();
    if (!hpsClient) return;  // the main window closed while the dialog was open
    if (result) AddHistory("Color Manipulations");
    NormalPalette();
    RefreshImageInfo();
    ShowOpenDialogIf(openWasVisible);
    if (infoWasVisible) WinShowWindow(hwndInfo, TRUE);
    RebuildDisplay();
}

void ToggleLowPriorityDither() {
    // Holds the state before the toggle: an item that was checked goes back to regular priority,
    // an unchecked one to idle time.
    bool checked = MenuItemChecked(CMD_LOW_PRIORITY_DITHER);
    SetMenuItemChecked(CMD_LOW_PRIORITY_DITHER, !checked, false);
    DosSetPriority(PRTYS_THREAD, checked ? PRTYC_REGULAR : PRTYC_IDLETIME, 0, ditherThreadId);
}

// ---- Program

void ShowOpenDialog() {
    // The dialog window is kept and reused. Posting WM_INITDLG makes it run its initialisation
    // again each time it is brought up.
    WinPostMsg(hwndOpen, WM_INITDLG, MPVOID, MPVOID);
    WinSetWindowPos(hwndOpen, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
}

void ShowImageInfo() {
    WinShowWindow(hwndInfo, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, hwndInfo);
    // Recorded as a setting, so the window also comes back when the main window is restored after
    // a minimize.
    settings.showImageInfo = 1;
}

void Refresh() {
    WinSetFocus(HWND_DESKTOP, hwndClient);
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                  image.colorCount, PaletteRestoreThenBuild);
    RebuildDisplay();
    AddHistory("Did Refresh");
}

void ToggleAggressive() {
    settings.aggressivePalette = !settings.aggressivePalette;
    // The pitch tells the new state: 1000 Hz for on, 100 Hz for off, each for 25 milliseconds.
    DosBeep(settings.aggressivePalette ? 1000 : 100, 25);
}

void Next() {
    // During a show the event ends the wait for the current slide. Otherwise the Open File window
    // moves to its next file, but only if it is visible.
    if (!slideStopped) DosPostEventSem(slideAdvance);
    else if (WinIsWindowVisible(hwndOpen)) WinPostMsg(hwndOpen, WM_COMMAND, MPFROMSHORT(IDC_OPEN_NEXT), MPVOID);
}

void Previous() {
    if (WinIsWindowVisible(hwndOpen)) WinPostMsg(hwndOpen, WM_COMMAND, MPFROMSHORT(IDC_OPEN_PREV), MPVOID);
}

// The built-in picture has no file: the title is the program's alone.
void ShowPictureTitle() {
    if (currentFile[0] && strcmp(imageInfo.fileName, "Internal Image") != 0) ShowFileTitle(currentFile);
    else SetStatus(PROGRAM_TITLE);
}

// Rebuilt menus start in the normal state: the states in force before are
// applied again. A save that ends meanwhile clears saveRunning before it
// restores the menus, so the second look catches it.
void RestoreMenuState() {
    if (zoomed) SetMenuState(ZoomedIn);
    if (!slideStopped) {
        // The running state is applied first and the paused state on top of it.
        SetMenuState(SlideShowOn);
        if (slidePaused) SetMenuState(SlidePaused);
    }
    if (saveRunning) {
        SetMenuState(Saving);
        if (!saveRunning) SetMenuState(SaveDone);
    }
}

// A nonzero savedTitleBarHeight means that the title bar is hidden. With a height of 20, the first
// call stores 20 and sets titleBarHeight to 0, and the second puts 20 back and clears the stored
// value.
void ToggleTitleBar() {
    if (!savedTitleBarHeight) {
        WinDestroyWindow(WinWindowFromID(hwndFrame, FID_TITLEBAR));
        WinDestroyWindow(WinWindowFromID(hwndFrame, FID_MINMAX));
        WinDestroyWindow(WinWindowFromID(hwndFrame, FID_SYSMENU));
        // A height of 0 is stored as 1, since 0 would read as "title bar present" and the next
        // call would try to remove the controls again.
        savedTitleBarHeight = titleBarHeight ? titleBarHeight : 1;
        titleBarHeight = 0;
        RefreshDisplay();
        return;
    }
    FRAMECDATA fcd = {sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON, 0,
                      ID_MAINWINDOW};
    // The controls are created with an empty title, so the text is set again below once the
    // display has been refreshed.
    WinCreateFrameControls(hwndFrame, &fcd, "");
    titleBarHeight = savedTitleBarHeight;
    savedTitleBarHeight = 0;
    RefreshDisplay();
    ShowPictureTitle();
    DestroyPopupMenu();
    SetMenuState(Build);
    RestoreMenuState();
    // Posted, so the refresh runs after this command has finished. It passes through Dispatch like
    // any other command and is refused if a worker holds the picture by then.
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_REFRESH), MPVOID);
}

void Options() {
    // While a show runs, only its own options are offered, and the palette and the display modes
    // stay untouched.
    if (SlideShowRunning()) {
        SlideOptionsDuringShow();
        return;
    }
    if (!WinDlgBox(HWND_DESKTOP, hwndFrame, OptionsDlgProc, NULLHANDLE, DLG_OPTIONS, nullptr)) return;
    // The reset comes first because it would undo a palette built earlier. The active copies are
    // updated before RefreshDisplay, so the new choices are in force when it runs.
    GpiResetPS(hpsClient, GRES_ALL);
    activeDisplayMode = settings.displayMode;
    activeFixedWindowSize = settings.fixedWindowSize;
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                  image.colorCount, PaletteRestoreThenBuild);
    RefreshDisplay();
}

// Only a start with "-b" or "-bs" has a conversion to run.
void StartBatch() {
    if (!batchMode) return;
    TID tid = 0;
    DosCreateThread(&tid, BatchThread, 0, 0, 8192);
}

// ---- Saving

const ULONG SaveNameControl = 510;

// The File Save dialog, then the save thread writing the name it was given.
void SaveCommand() {
    // The sort order, drive and directory are noted before the dialog, which may change them, and
    // put back afterwards whether or not a save was started.
    int32_t sortOrder = settings.sortOrder;
    bool openWasVisible = HideOpenDialog();
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, FileSaveDlgProc, NULLHANDLE, DLG_FILESAVE, nullptr);
    ULONG disk = 0, driveMap = 0;
    DosQueryCurrentDisk(&disk, &driveMap);
    char dir[CCHMAXPATH + 1] = "\\";
    ULONG dirLength = CCHMAXPATH;
    // The system returns the directory without drive and leading backslash, so it is written
    // behind the one already in the buffer: WORK\PICS becomes \WORK\PICS. If the query fails, the
    // root remains.
    if (DosQueryCurrentDir(0, (PBYTE)dir + 1, &dirLength) != NO_ERROR) dir[1] = '\0';
    if (dlg && WinProcessDlg(dlg)) {
        // The picture takes the new name only once the file is written (the
        // save thread records it).
        WinQueryDlgItemText(dlg, SaveNameControl, 101, saveTarget);
        TID tid = 0;
        // Started suspended so that the id is stored before the thread can clear it.
        saveRunning = true;
        if (DosCreateThread(&tid, SaveThread, 0, CREATE_SUSPENDED, 8192) == NO_ERROR) {
            saveThreadId = tid;
            DosResumeThread(tid);
        } else {
            // A thread that was not created cannot clear the flag itself.
            saveRunning = false;
        }
    }
    // The drive goes first, because a path without a drive letter applies to the current drive. A
    // disk of 0 means the query gave no answer, and the drive is left alone.
    if (disk) DosSetDefaultDisk(disk);
    DosSetCurrentDir(dir);
    if (dlg) WinDestroyWindow(dlg);
    settings.sortOrder = sortOrder;
    ShowOpenDialogIf(openWasVisible);
}

// ---- Clipboard

void Copy() {
    CopyToClipboard();
    AddHistory("Copied to clipboard");
}

// A pasted picture has other colours: a kept zoom copy no longer fits it.
void DropZoomAfterPaste() {
    if (!zoomed) return;
    ReleaseZoomBackup();
    SetMenuState(ZoomedOut);
}

// The history line follows the paste, which empties the list, and only a
// paste that happened records one.
void Paste() {
    if (!PasteFromClipboard(1)) return;
    DropZoomAfterPaste();
    AddHistory("ClipBoard Paste");
    RefreshDisplay();
}

// The Open File window is hidden while the paste runs. The display is refreshed even when nothing
// was pasted, but the zoom copy and the history change only after a success.
void PasteIntoClipboard() {
    bool wasVisible = HideOpenDialog();
    if (PasteFromClipboard(0)) {
        DropZoomAfterPaste();
        AddHistory("ClipBoard Paste Into");
    }
    ShowOpenDialogIf(wasVisible);
    RefreshDisplay();
}

void PasteIntoFile() {
    ULONG disk = 0, logical = 0;
    DosQueryCurrentDisk(&disk, &logical);
    char directory[CCHMAXPATH] = "\\";
    ULONG length = sizeof directory - 1;
    // Unlike SaveCommand, this remembers whether the query succeeded and otherwise leaves the
    // directory as it is, instead of falling back to the root.
    bool haveDirectory = DosQueryCurrentDir(disk, (PBYTE)directory + 1, &length) == NO_ERROR;
    SetMenuState(Loading);
    bool wasVisible = HideOpenDialog();
    if (PasteIntoFromFile()) {
        DropZoomAfterPaste();
        AddHistory("ClipBoard Paste Into");
    }
    ShowOpenDialogIf(wasVisible);
    DosSetDefaultDisk(disk);
    if (haveDirectory) DosSetCurrentDir(directory);
    // Matches the Loading state set above and is reached after a failed paste too, so the menus
    // cannot stay in it.
    SetMenuState(LoadDone);
    RefreshDisplay();
}

// The Print dialog, with the Open File window out of its way.
void Print() {
    bool wasVisible = HideOpenDialog();
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, PrintDlgProc, NULLHANDLE, DLG_PRINT, nullptr);
    if (dlg) {
        ULONG result = WinProcessDlg(dlg);
        WinDestroyWindow(dlg);
        if (result) AddHistory("Printed Image");
    }
    ShowOpenDialogIf(wasVisible);
}

// With a panel number, the message gets it together with HM_RESOURCEID, which says that it is a
// resource id. Contents and index pass 0 and need no parameters. Without a help window nothing
// happens.
void Help(ULONG msg, ULONG panel) {
    if (!hwndHelp) return;
    if (panel) WinSendMsg(hwndHelp, msg, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
    else WinSendMsg(hwndHelp, msg, MPVOID, MPVOID);
}

// Commands that change the picture or build the display from its pixels.
const USHORT PictureCommands[] = {
    CMD_REFRESH, CMD_PASTE, CMD_PASTE_INTO_CLIPBOARD, CMD_PASTE_INTO_FILE, CMD_COLOR_CENTER, CMD_BW_DITHER,
    CMD_REDUCE_COLORS, CMD_GREY, CMD_FS_DITHER, CMD_DISTANCE, CMD_INVERT, CMD_BRIGHTEN, CMD_DARKEN, CMD_RESIZE,
    CMD_RESIZE_PLUS, CMD_RESIZE_MINUS, CMD_RESIZE_CUSTOM, CMD_FIT_SCREENS, CMD_FIT_640, CMD_FIT_800, CMD_FIT_1024,
    CMD_FIT_DISPLAYED, CMD_CROP, CMD_AUTOCROP, CMD_AUTOCROP_REGULAR, CMD_AUTOCROP_STRICT, CMD_AUTOCROP_AVERAGE,
    CMD_AUTOCROP_LOOSE, CMD_AUTOCROP_CUSTOM, CMD_ZOOM, CMD_FLIP, CMD_FLIP_VERTICAL, CMD_FLIP_HORIZONTAL,
    CMD_ROTATE, CMD_ROTATE_CW, CMD_ROTATE_CCW, CMD_OPTIONS, CMD_TOGGLE_TITLE, CMD_SAVE, CMD_COPY, CMD_LOAD,
};

// While a worker holds the picture these are refused with a beep, however
// they arrive (the menus normally keep them out already).
bool RefusedWhilePictureInUse(USHORT id) {
    // The list is searched only while a worker holds the picture. Commands not in it, such as
    // CMD_QUIT and CMD_SLIDE_STOP, still get through.
    if (!pictureInUse) return false;
    for (USHORT c : PictureCommands)
        if (c == id) {
            WinAlarm(HWND_DESKTOP, WA_WARNING);
            return true;
        }
    return false;
}

// False means that the id is unknown here. A refused command returns true, so it does not go on to
// the default procedure.
bool Dispatch(USHORT id) {
    if (RefusedWhilePictureInUse(id)) return true;
    switch (id) {
    case CMD_LOAD: RequestLoad(); break;
    case CMD_OPEN:
    case CMD_FILES: ShowOpenDialog(); break;
    case CMD_SAVE: SaveCommand(); break;
    case CMD_SLIDESHOW: SlideShowCommand(); break;
    case CMD_SLIDE_FROM_FILE: SlideShowFromFile(); break;
    case CMD_SLIDE_PAUSE: PauseSlideShow(); break;  // these two only act while a show runs
    case CMD_SLIDE_STOP: StopSlideShow(); break;
    case CMD_PRINT: Print(); break;
    case CMD_OPTIONS: Options(); break;
    // Posted, so the client closes its resources only after this command has returned.
    case CMD_QUIT: WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID); break;
    case CMD_TOGGLE_TITLE: ToggleTitleBar(); break;
    case CMD_SAVE_POSITIONS: SaveWindowPositions(); break;
    case CMD_IMAGE_INFO: ShowImageInfo(); break;
    case CMD_REFRESH: Refresh(); break;
    case CMD_AGGRESSIVE: ToggleAggressive(); break;
    case CMD_NEXT: Next(); break;
    case CMD_PREVIOUS: Previous(); break;
    case CMD_BATCH: StartBatch(); break;
    case CMD_COPY: Copy(); break;
    case CMD_PASTE: Paste(); break;
    case CMD_PASTE_INTO_CLIPBOARD: PasteIntoClipboard(); break;
    case CMD_PASTE_INTO_FILE: PasteIntoFile(); break;
    case CMD_COLOR_CENTER: ColorCenter(); break;
    case CMD_BW_DITHER: BWDither(); break;
    case CMD_REDUCE_COLORS: Reduce(); break;
    case CMD_GREY: ColorMapOperation(GreyColors, nullptr); break;
    case CMD_FS_DITHER: FSDither(); break;
    case CMD_DISTANCE: DistanceMethod(); break;
    case CMD_LOW_PRIORITY_DITHER: ToggleLowPriorityDither(); break;
    case CMD_INVERT: ColorMapOperation(InvertColors, "Inverted Colors"); break;
    case CMD_BRIGHTEN: ColorMapOperation(BrightenColors, "Image made brighter"); break;
    case CMD_DARKEN: ColorMapOperation(DarkenColors, "Image made darker"); break;
    // The general id acts like the first specific choice, and so do CMD_FIT_SCREENS, CMD_AUTOCROP,
    // CMD_FLIP and CMD_ROTATE.
    case CMD_RESIZE:
    case CMD_RESIZE_PLUS:
        Resize((int)(image.width * 1.1), (int)(image.height * 1.1), "Image Resized +10%");
        break;
    case CMD_RESIZE_MINUS:
        // Sizes are truncated and the steps are not inverse: 640 x 480 grows to 704 x 528, and one
        // step down from there gives 633 x 475.
        Resize((int)(image.width * 0.9), (int)(image.height * 0.9), "Image Resized -10%");
        break;
    case CMD_RESIZE_CUSTOM: CustomResize(); break;
    case CMD_FIT_SCREENS:
    case CMD_FIT_640: FitScreen(640, 480, "Image fits a 640 x 480 screen"); break;
    case CMD_FIT_800: FitScreen(800, 600, "Image fits a 800 x 600 screen"); break;
    case CMD_FIT_1024: FitScreen(1024, 768, "Image fits a 1024 x 768 screen"); break;
    // Width and height are taken directly from the displayed size, without the common scale that
    // FitScreen uses to keep the proportions.
    case CMD_FIT_DISPLAYED: Resize(displayWidth, displayHeight, "Image fits current screen"); break;
    case CMD_CROP: Crop(); break;
    case CMD_AUTOCROP:
    case CMD_AUTOCROP_REGULAR: AutoCropWith(0, "Regular Auto-cropping"); break;
    case CMD_AUTOCROP_STRICT: AutoCropWith(1, "Strict Auto-cropping"); break;
    case CMD_AUTOCROP_AVERAGE: AutoCropWith(2, "Average Auto-cropping"); break;
    case CMD_AUTOCROP_LOOSE: AutoCropWith(3, "Loose Auto-cropping"); break;
    case CMD_AUTOCROP_CUSTOM: CustomAutoCrop(); break;
    case CMD_ZOOM: Zoom(); break;
    case CMD_FLIP:
    case CMD_FLIP_VERTICAL: Flip(1, "Flipped vertically"); break;
    case CMD_FLIP_HORIZONTAL: Flip(0, "Flipped horizontally"); break;
    case CMD_ROTATE:
    case CMD_ROTATE_CW: Rotate(0, "Rotated CWise"); break;
    case CMD_ROTATE_CCW: Rotate(1, "Rotated CCWise"); break;
    // Accepted without doing anything, so that it does not reach the default procedure.
    case CMD_MANIPULATIONS: break;
    case CMD_HELP_CONTENTS: Help(HM_HELP_CONTENTS, 0); break;
    case CMD_HELP_INDEX: Help(HM_HELP_INDEX, 0); break;
    // The command id serves as the number of the help panel as well, so the two must stay equal.
    case CMD_KEYS_HELP: Help(HM_DISPLAY_HELP, CMD_KEYS_HELP); break;
    case CMD_ABOUT: WinDlgBox(HWND_DESKTOP, hwndFrame, AboutDlgProc, NULLHANDLE, DLG_ABOUT, nullptr); break;
    default: return false;
    }
    return true;
}

}  // namespace

// The command id is in the low word of mp1. Both parameters are passed on unchanged for ids that
// Dispatch does not know.
MRESULT DispatchCommand(MPARAM mp1, MPARAM mp2) {
    if (Dispatch(SHORT1FROMMP(mp1))) return MRFROMLONG(0);
    return WinDefWindowProc(hwndFrame, WM_COMMAND, mp1, mp2);
}
