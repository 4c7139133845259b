// The load request, the load thread and the type dispatch.
#include "core/load.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/commands.h"
#include "core/display.h"
#include "core/menus.h"
#include "core/save.h"
#include "core/settings.h"
#include "imageops/colormap.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

// Takes a file name to a picture on the screen. RequestLoad reads the name from the Open File
// dialog and either posts the slide-list command or starts the load thread with a job of its own.
// The thread decodes into that job and sends it to the client window; FinishLoad then installs it,
// refreshes the display and deletes it. DetectAndLoad does the decoding and installing on the
// calling thread instead. Both ways meet in DecodePicture and TakePicture, and a failed load ends
// with the built-in picture.
TID loadThreadId;
static bool nameTooLong;

static const ULONG OpenDialogControls[] = {1, IDC_FILELIST, 314, 313};
static const ULONG CommandSlideList = 1003;

FILE* OpenRegularFile(const char* path) {
    std::string posix = DosPathToPosix(path);
    if (posix.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Without O_NONBLOCK a FIFO would hold the caller until a writer came.
    int fd = open(posix.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // The check is made on the open descriptor, so it holds for the very file that will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The reason is picked before close, which may set errno itself.
        int err = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        close(fd);
        errno = err;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

void ReportUnreadable(const char* path, char (&noteLine)[sizeof ImageInfo::noteLine]) {
    // errno is read before anything else, since building the string could change it.
    bool notRegular = errno == EISDIR || errno == ENODEV;
    std::string text = std::string(notRegular ? "File " : "FIle ") + path + (notRegular ? " is not a regular file." : " not found");
    SetInfoText(noteLine, "%s", text.c_str());
    ShowTitledError(text.c_str(), "Warning Error");
}

bool ReadFileHeader(const char* path, unsigned char header[8], size_t* got) {
    memset(header, 0xEE, 8);
    if (got) *got = 0;
    FILE* f = OpenRegularFile(path);
    if (!f) return false;
    size_t n = fread(header, 1, 8, f);
    if (got) *got = n;
    fclose(f);
    return true;
}

void InstallInternalImage() {
    image.pixels = LoadInternalImage(image.colormap.red, image.colormap.green, image.colormap.blue, &image.width,
                                     &image.height, &image.colorCount);
}

// Only one load job exists at a time: the load thread takes it when it starts.
static LoadedPicture* loadJob;

TID StartLoadThread() {
    loadJob = new LoadedPicture{};
    // The job carries its own copy of the path, so the worker does not depend on currentFile
    // staying the same.
    snprintf(loadJob->path, sizeof loadJob->path, "%s", currentFile);
    loadJob->nameTooLong = nameTooLong;
    loadPending = 1;
    SetMenuState(Loading);
    TID tid = 0;
    if (DosCreateThread(&tid, LoadThread, 0, CREATE_READY, 8192) == NO_ERROR) {
        loadThreadId = tid;
        if (settings.lowPriorityRead) DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, tid);
        return tid;
    }
    delete loadJob;
    loadJob = nullptr;
    loadPending = 0;
    SetMenuState(LoadDone);
    return 0;
}

void RequestLoad() {
    if (zoomed) {
        ReleaseZoomBackup();
        SetMenuState(ZoomedOut);
    }
    // A name longer than the buffer is refused by the load thread, never
    // shortened into what could be another file's name.
    nameTooLong = WinQueryWindowTextLength(WinWindowFromID(hwndOpen, IDC_CURRENTFILE)) >= (LONG)sizeof currentFile;
    // The length tested above leaves out the closing zero, so a name exactly as long as the buffer
    // already counts as too long.
    WinQueryDlgItemText(hwndOpen, IDC_CURRENTFILE, sizeof currentFile, currentFile);
    if (nameTooLong) currentFile[0] = '\0';
    unsigned char header[8];
    size_t got;
    // A file that begins with "Pixoran" is taken as a slide list, not a picture. The command is
    // posted rather than sent, so it is handled after this function has returned.
    if (!nameTooLong && ReadFileHeader(currentFile, header, &got) && got >= 7 &&
        strncmp((const char*)header, "Pixoran", 7) == 0) {
        // The show releases the picture when it installs its first slide.
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CommandSlideList), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    } else {
        StartLoadThread();
    }
    ClearHistory();
}

static void EnableOpenDialogControls(BOOL enable) {
    for (ULONG id : OpenDialogControls) WinEnableWindow(WinWindowFromID(hwndOpen, id), enable);
}

void LoadThread(ULONG) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    LoadedPicture* job = loadJob;
    // The thread owns the job from here; clearing the global leaves the slot free for the next
    // StartLoadThread.
    loadJob = nullptr;
    FILE* f = job->nameTooLong ? nullptr : OpenRegularFile(job->path);
    if (!f) {
        if (job->nameTooLong) errno = ENAMETOOLONG;
        if (!programClosing) {
            if (job->nameTooLong) {
                SetInfoText(job->info.noteLine, "%s", "File name too long");
                ShowTitledError("File name too long", "Warning Error");
            } else {
                ReportUnreadable(job->path, job->info.noteLine);
            }
        }
        SetStatus(PROGRAM_TITLE);
        job->failed = true;
    } else {
        // This open only proved that the file can be read; DecodePicture starts again from the
        // path.
        fclose(f);
        job->disabledOpenControls = true;
        EnableOpenDialogControls(FALSE);
        DecodePicture(job);
    }
    // The main thread installs the picture, shows it and only then gives the
    // menus back; this thread ends once it has.
    WinSendMsg(hwndClient, UM_PICTURE_READY, MPFROMP(job), MPVOID);
    // The send returns only after the window has handled the message, and FinishLoad deletes the
    // job, so job must not be used from here on.
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

void FinishLoad(LoadedPicture* job) {
    // A worker may finish after closing has begun; its job is then freed without touching the
    // working image, the display or the menus.
    if (programClosing) {
        DiscardPicture(job);
        return;
    }
    InstallPicture(job);
    RefreshDisplay();
    SetMenuState(LoadDone);
    if (job->disabledOpenControls) EnableOpenDialogControls(TRUE);
    delete job;
}

// A JPEG read waits for a running JPEG save, which is sped up meanwhile.
static void WaitForJpegCodec() {
    // A zero wait only polls: a timeout means a save is still running. Any other result, an
    // invalid handle included, lets the read go on at once.
    if (DosWaitEventSem(jpegCodecFree, SEM_IMMEDIATE_RETURN) != ERROR_TIMEOUT) return;  // posted (or none)
    DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 20, saveThreadId);
    DosWaitEventSem(jpegCodecFree, SEM_INDEFINITE_WAIT);
}

ReadOptions ReadOptionsFromSettings() {
    ReadOptions o;
    o.progress = settings.showLoadProgress ? SetStatus : nullptr;
    o.status = SetStatus;
    o.quantizeMethod = settings.quantizeQuality;
    o.autoOrient = !settings.autoOrientOff;
    return o;
}

FormatResult LoadPicture(const char* path, const ReadOptions& options, OwnedPicture* picture, ImageInfo* info,
                         FileType type) {
    *picture = OwnedPicture();
    if (type == FT_UNKNOWN) {
        unsigned char header[8];
        // The return value can be ignored: a file that will not open leaves the header all 0xEE,
        // which is detected as unknown and ends in Unsupported below.
        ReadFileHeader(path, header);
        type = DetectFileType(header);
    }
    const FormatEntry* entry = FindFormat(type);
    FormatResult result;
    if (!entry) return result.Fail(FormatCode::Unsupported);
    if (options.status) options.status(entry->loadingText);
    if (entry->type == FT_JPEG) WaitForJpegCodec();
    try {
        result = entry->read(path, picture, info, options);
    } catch (const std::bad_alloc&) {
        // A reader's working buffer: reported as a file that could not be loaded.
        picture->pixels.reset();
        result.Fail(FormatCode::OutOfMemory);
    }
    if (!picture->pixels) return result.Fail(FormatCode::Malformed);
    OrderColormap(picture->pixels.get(), picture->colormap.red, picture->colormap.green, picture->colormap.blue,
                  picture->width, picture->height, &picture->colorCount);
    return result;
}

void DecodePicture(LoadedPicture* p) {
    p->failed = false;
    p->info.noteLine[0] = '\0';
    unsigned char header[8];
    ReadFileHeader(p->path, header);
    FileType type = DetectFileType(header);
    if (type == FT_UNKNOWN) {
        SetInfoText(p->info.noteLine, "File %s is an unknown filetype.", p->path);
        std::string text = std::string("File ") + p->path + " is of unknown type to me, read as Targa ?";
        // While the program closes the question is skipped and the load fails, as if the answer
        // were No.
        if (programClosing ||
            WinMessageBox(HWND_DESKTOP, hwndFrame, text.c_str(), "Warning Error", 0, MB_YESNO | MB_ERROR) != MBID_YES) {
            p->failed = true;
            SetStatus(PROGRAM_TITLE);
            return;
        }
        // The chosen type is passed on to LoadPicture, as detecting it again would give unknown
        // and no reader.
        type = FT_TARGA;
    }
    OwnedPicture picture;
    FormatResult result = LoadPicture(p->path, ReadOptionsFromSettings(), &picture, &p->info, type);
    ShowResult(result);
    // Ownership of the pixels moves from the local picture to the job; TakePicture or
    // DiscardPicture settles it from there.
    p->image = picture.Release();
    ShowFileTitle(p->path);
    // Missing pixels decide failure, not the result's code, so a picture that came with messages
    // is still used.
    if (!p->image.pixels) {
        SetStatus(PROGRAM_TITLE);
        std::string text = std::string("Problem loading ") + p->path + ".";
        SetInfoText(p->info.noteLine, "%s", text.c_str());
        if (!programClosing) ShowTitledError(text.c_str(), "Warning Error");
        p->failed = true;
    }
}

bool lastLoadFailed;

// The picture becomes the working image (the caller has released or kept the
// old pixels), with its texts and palette; a failed load leaves the built-in
// picture instead.
static void TakePicture(LoadedPicture* p) {
    snprintf(currentFile, sizeof currentFile, "%s", p->path);
    lastLoadFailed = p->failed;
    if (p->failed) {
        FreeImageBuffer(p->image.pixels);
        InstallInternalImage();
    } else {
        image = p->image;
        memcpy(imageInfo.fileName, p->info.fileName, sizeof imageInfo.fileName);
        memcpy(imageInfo.formatLine, p->info.formatLine, sizeof imageInfo.formatLine);
        memcpy(imageInfo.sizeLine, p->info.sizeLine, sizeof imageInfo.sizeLine);
        currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                      image.colorCount, PaletteNormal);
    }
    // The buffer now belongs to the working image or has been freed; either way the job must not
    // free it again.
    p->image.pixels = nullptr;
    // Copied after a failure too, so the reason stands beside the built-in picture's texts.
    memcpy(imageInfo.noteLine, p->info.noteLine, sizeof imageInfo.noteLine);
}

void InstallPicture(LoadedPicture* p) {
    FreeImageBuffer(image.pixels);
    image.pixels = nullptr;
    TakePicture(p);
}

// The job must come from new, so the one DetectAndLoad keeps on its stack cannot be passed here.
void DiscardPicture(LoadedPicture* p) {
    FreeImageBuffer(p->image.pixels);
    delete p;
}

HPAL DetectAndLoad() {
    loadPending = 1;
    LoadedPicture p = {};
    snprintf(p.path, sizeof p.path, "%s", currentFile);
    DecodePicture(&p);
    // InstallPicture would free the old pixels, which the caller may have kept, so TakePicture is
    // called directly.
    TakePicture(&p);
    return currentPalette;
}
