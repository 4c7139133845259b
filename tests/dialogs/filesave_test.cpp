// The File Save dialog in the window model: the extension rule, the name
// checks, the overwrite question, the JPEG and TIFF sub-dialogs, the copy of
// the Open File listing in browse mode, directory and Quick Dir changes.
#include <fstream>
#include <sstream>

#include "core/save.h"
#include "dialogs/filesave.h"
#include "dialogs/openfile.h"
#include "tests/dialogs/dialogs_support.h"

using namespace dlgtest;

namespace {

// A file that can't be opened gives an empty string, the same as an empty file, so a caller has to
// compare with known bytes to tell that the file is still there.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tests drive the dialog in two ways. Load alone gives a window whose clicks and edits are checked
// at once, while Run takes it through its modal loop to a result: 1 when Save was accepted, 0 when
// the closing Cancel ended it.
class FileSave : public DialogTest {
protected:
    // Filled by each Run, whether the dialog ended by Save or by Cancel.
    std::string savedName;
    std::function<void(HWND)> subDialog;  // JPEG Save or TIFF Compression
    HWND Load() { return WinLoadDlg(HWND_DESKTOP, hwndFrame, FileSaveDlgProc, NULLHANDLE, DLG_FILESAVE, nullptr); }
    // Runs the dialog: act works in it, then Save and, should the dialog
    // stay, Cancel are pressed.
    ULONG Run(const std::function<void(HWND)>& act, bool pressSave = true) {
        // StartDialog calls this for every modal dialog, so the sub-dialogs that Save opens arrive
        // here too and are told apart by their id. The captures by reference hold because the
        // modal loop runs inside this call.
        onDialog = [&](HWND dlg, ULONG id) {
            if (id != DLG_FILESAVE) {
                if (subDialog) subDialog(dlg);
                else WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
                return;
            }
            act(dlg);
            if (pressSave) WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
            // Queued behind Save, so it ends a dialog that refused the name; without it
            // WinProcessDlg would wait for ever.
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        };
        HWND dlg = Load();
        EXPECT_NE(dlg, NULLHANDLE);
        ULONG result = WinProcessDlg(dlg);
        // WinProcessDlg leaves the window in place, so the field can still be read here, but not
        // after the destroy.
        savedName = Text(dlg, IDC_SAVE_NAME);
        WinDestroyWindow(dlg);
        // After an accepted Save the spare Cancel may still be queued; draining it keeps it out of
        // the next Run.
        Pump();
        return result;
    }
    // Enters the name as an edit by the user, which is what makes the dialog pick a format from
    // the extension.
    static void Name(HWND dlg, const std::string& name) {
        PmViewTextEdited(WinWindowFromID(dlg, IDC_SAVE_NAME), name.c_str());
    }
};

// The rows share one dialog. A button replaces the text after the last dot of the file name, so
// a.b.jpg becomes a.b.tif, while the dot in my.pics belongs to a directory and .pcx is appended.
// In the last row four clicks in turn still leave a single extension, .jpg.
TEST_F(FileSave, FormatButtonsPutTheirExtension) {
    struct Case {
        const char* name;
        std::vector<USHORT> buttons;
        const char* result;
    } cases[] = {
        {"C:\\x\\picture", {IDC_FMT_GIF}, "C:\\x\\picture.gif"},
        {"C:\\x\\a.b.jpg", {IDC_FMT_TIFF}, "C:\\x\\a.b.tif"},
        {"pic.gif", {IDC_FMT_OS2BMP, IDC_FMT_WINBMP}, "pic.bmp"},
        {"C:\\my.pics\\picture", {IDC_FMT_PCX}, "C:\\my.pics\\picture.pcx"},
        {"C:\\x\\photo.jpg", {IDC_FMT_PNG}, "C:\\x\\photo.png"},
        {"C:\\x\\p.tga", {IDC_FMT_PBM_RAW, IDC_FMT_XBM, IDC_FMT_SUNRAS, IDC_FMT_JPEG}, "C:\\x\\p.jpg"},
    };
    HWND dlg = Load();
    for (const Case& c : cases) {
        Name(dlg, c.name);
        for (USHORT b : c.buttons) PmViewClick(WinWindowFromID(dlg, b));
        EXPECT_EQ(Text(dlg, IDC_SAVE_NAME), c.result) << c.name;
        // The setting holds the control id of the chosen button, so ids and FMT_ values can be
        // compared directly.
        EXPECT_EQ(settings.saveFormat, c.buttons.back());
    }
    PmViewClick(WinWindowFromID(dlg, IDC_COLOR_GREY));
    PmViewClick(WinWindowFromID(dlg, IDC_SAVE_DISPLAYED));
    // These options reach the settings on the click itself; neither Save nor Cancel has been
    // pressed.
    EXPECT_EQ(settings.saveColorMode, COLOR_GREY);
    EXPECT_EQ(settings.saveAtDisplayedSize, 1);
    WinDestroyWindow(dlg);
}

TEST_F(FileSave, NameChecks) {
    mkdir(File("sub").c_str(), 0755);
    // GIF opens no sub-dialog on Save, so the result depends on the name check alone.
    settings.saveFormat = FMT_GIF;
    struct Case {
        std::string typed;
        ULONG result;
        // A bare name comes back with the current directory in front, which SetUp made the scratch
        // directory: plain.gif is handed over as Dos("plain.gif").
        std::string handedOver;  // the name left in "Save as:" on Save
    } cases[] = {
        {"a,b.gif", 0, ""},
        {"a*.gif", 0, ""},
        {"a;b.gif", 1, Dos("a;b.gif")},
        {"plain.gif", 1, Dos("plain.gif")},
        {Dos("sub") + "\\deep.gif", 1, Dos("sub") + "\\deep.gif"},
        {"missing\\x.gif", 0, ""},
        {"sub", 0, ""},
        {"", 0, ""},
        {std::string(120, 'n') + ".gif", 0, ""},
    };
    for (const Case& c : cases) {
        boxes.clear();
        ULONG result = Run([&](HWND dlg) { Name(dlg, c.typed); });
        EXPECT_EQ(result, c.result) << c.typed;
        if (c.result) {
            EXPECT_EQ(savedName, c.handedOver);
            EXPECT_TRUE(boxes.empty());
            EXPECT_FALSE(Exists(DosPathToPosix(c.handedOver.c_str()))) << "the name check leaves no file";
        } else {
            // Exactly one box per refused name; the assertion also guards the access to boxes[0]
            // below.
            ASSERT_EQ(boxes.size(), 1u) << c.typed;
            EXPECT_EQ(boxes[0].text, "Invalid File Name");
            EXPECT_EQ(boxes[0].title, "Save File Error");
        }
    }
}

TEST_F(FileSave, ExistingFileIsOnlyReplacedAfterYes) {
    settings.saveFormat = FMT_GIF;
    MakeFile(File("keep.gif"), 5);
    // Root can read a file whatever its mode, so the write-only case would prove nothing there;
    // the loop skips the file when it wasn't made.
    if (geteuid() != 0) {
        MakeFile(File("writeonly.gif"), 5);
        // Mode 0200 denies reading, so a check for existence that opens the file to read it would
        // miss this one.
        chmod(File("writeonly.gif").c_str(), 0200);
    }
    for (const char* name : {"keep.gif", "writeonly.gif"}) {
        if (!Exists(File(name))) continue;
        // Must be queued, since AnswerBox says Yes to a Yes/No box when the list is empty.
        answers = {MBID_NO};
        boxes.clear();
        EXPECT_EQ(Run([&](HWND dlg) { Name(dlg, Dos(name)); }), 0u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "File exists, overwrite?");
        EXPECT_EQ(boxes[0].title, "Save File Warning");
        EXPECT_EQ(boxes[0].style & 0xF, (ULONG)MB_YESNO);
        answers = {MBID_YES};
        EXPECT_EQ(Run([&](HWND dlg) { Name(dlg, Dos(name)); }), 1u);
        // Makes the write-only file readable again, otherwise Contents would return an empty
        // string.
        chmod(File(name).c_str(), 0600);
        EXPECT_EQ(Contents(File(name)), "xxxxx") << "the dialog never touches an existing file";
    }
}

TEST_F(FileSave, JpegSaveCancelKeepsTheDialogOpen) {
    settings.saveFormat = FMT_JPEG;
    settings.jpegSmooth = 0;
    settings.jpegQuality = 75;
    // The click changes jpegSmooth from 0 to 1 at once and Cancel doesn't take it back, so the
    // second sub-dialog opens with the box checked.
    subDialog = [](HWND jpeg) {
        PmViewClick(WinWindowFromID(jpeg, IDC_OPT_SMOOTH));
        WinPostMsg(jpeg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    };
    boxes.clear();
    EXPECT_EQ(Run([&](HWND dlg) { Name(dlg, "out.jpg"); }), 0u);  // Save, then the Cancel that follows
    EXPECT_EQ(settings.jpegSmooth, 1);
    EXPECT_EQ(settings.jpegQuality, 75);
    EXPECT_TRUE(boxes.empty());
    subDialog = [](HWND jpeg) {
        EXPECT_EQ(PmQueryCheck(WinWindowFromID(jpeg, IDC_OPT_SMOOTH)), 1);
        WinSendDlgItemMsg(jpeg, IDC_OPT_JPEGQUALITY, SPBM_SETCURRENTVALUE, MPFROMLONG(42), MPVOID);
        WinPostMsg(jpeg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    EXPECT_EQ(Run([&](HWND dlg) { Name(dlg, "out.jpg"); }), 1u);
    EXPECT_EQ(settings.jpegQuality, 42);
}

TEST_F(FileSave, TiffCompressionChoice) {
    settings.saveFormat = FMT_TIFF;
    struct Case {
        USHORT button;
        // The value of the TIFF Compression tag; 32773 for PackBits doesn't fit a signed 16-bit
        // type. Button 0 means no click, which leaves the preset None, 1.
        int32_t compression;
    } cases[] = {{0, 1}, {IDC_TIFF_LZW, 5}, {IDC_TIFF_PACKBITS, 32773}, {IDC_TIFF_G3, 3}, {IDC_TIFF_G4, 4}};
    for (const Case& c : cases) {
        // No row expects -1, so a value left by the row before can't pass for this one's.
        tiffCompression = -1;
        subDialog = [&](HWND tiff) {
            // None is preset at each opening, even after another choice in the previous row.
            EXPECT_EQ(PmQueryCheck(WinWindowFromID(tiff, IDC_TIFF_NONE)), 1);
            if (c.button) PmViewClick(WinWindowFromID(tiff, c.button));
            WinPostMsg(tiff, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
        };
        EXPECT_EQ(Run([&](HWND dlg) { Name(dlg, "out.tif"); }), 1u);
        EXPECT_EQ(tiffCompression, c.compression);
    }
    subDialog = nullptr;  // Cancel in the TIFF dialog: nothing is saved
    EXPECT_EQ(Run([&](HWND dlg) { Name(dlg, "out.tif"); }), 0u);
}

TEST_F(FileSave, BrowseModeStartsFromTheOpenFileLists) {
    for (const char* n : {"a.gif", "b.jpg", "c.gif"}) MakeFile(File(n));
    mkdir(File("sub").c_str(), 0755);
    settings.browseMode = 1;
    settings.sortOrder = IDC_NAME;
    // Stored in the global the program uses for its Open File window; TearDown destroys it.
    hwndOpen = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, OpenFileDlgProc, NULLHANDLE, DLG_OPENFILE, nullptr);
    PmViewTextEdited(WinWindowFromID(hwndOpen, IDC_OPEN_MASK), "*.gif");
    WinPostMsg(hwndOpen, WM_COMMAND, MPFROMSHORT(IDC_DONOTHING), MPVOID);
    Pump();
    // The mask leaves a.gif and c.gif. A Save dialog that listed the directory without it would
    // show b.jpg as well, and the comparison at the end would fail.
    ASSERT_EQ(Items(hwndOpen, IDC_FILELIST).size(), 2u);
    std::vector<std::string> dirs, files;
    Run(
        [&](HWND dlg) {
            dirs = Items(dlg, IDC_DIRLIST);
            files = Items(dlg, IDC_FILELIST);
            // The copied entries stand behind the copied texts.
            PmViewListSelect(WinWindowFromID(dlg, IDC_FILELIST), 1, TRUE);
            EXPECT_EQ(Text(dlg, IDC_SAVE_NAME), Dos("c.gif"));
        },
        false);
    EXPECT_EQ(dirs, Items(hwndOpen, IDC_DIRLIST));
    EXPECT_EQ(files, Items(hwndOpen, IDC_FILELIST));
}

TEST_F(FileSave, DirectoryAndQuickDirChangeTheDirectoryPart) {
    mkdir(File("sub").c_str(), 0755);
    MakeFile(File("sub/in.gif"));
    snprintf(settings.quickDirs[0], sizeof settings.quickDirs[0], "D:\\shots\\");
    Run(
        [&](HWND dlg) {
            Name(dlg, Dos("pic.gif"));
            // Directory entries are indented two spaces per level. With two backslashes in dosDir,
            // sub stands behind 2 * 2 + 2 = 6 spaces, and the prefix match needs exactly that
            // many.
            LONG sub = IndexOf(dlg, IDC_DIRLIST, std::string(2 * (LONG)std::count(dosDir.begin(), dosDir.end(), '\\') + 2, ' ') + "sub");
            ASSERT_GE(sub, 0);
            PmViewListSelect(WinWindowFromID(dlg, IDC_DIRLIST), sub, TRUE);
            PmViewListEnter(WinWindowFromID(dlg, IDC_DIRLIST));
            EXPECT_EQ(Text(dlg, IDC_SAVE_NAME), Dos("sub") + "\\pic.gif");
            // The one file is in.gif, so the list has moved to sub along with the name.
            EXPECT_EQ(Items(dlg, IDC_FILELIST).size(), 1u);
            Name(dlg, "bare.gif");
            PmViewListSelect(WinWindowFromID(dlg, IDC_QUICKDIR), 0, TRUE);
            EXPECT_EQ(Text(dlg, IDC_SAVE_NAME), "D:\\shots\\bare.gif");
            EXPECT_EQ(Items(dlg, IDC_FILELIST).size(), 1u);  // the lists stay
        },
        false);
}

}  // namespace

// A name's extension never names another format than the data written:
// the dialog opens with the format the proposed name's extension names (or
// puts the chosen format's extension on it), and a typed name with a known
// extension selects its format.
TEST_F(FileSave, FormatFollowsTheNamesExtension) {
    // Each row gives the current file and the format set beforehand, then the name and format
    // expected after loading. A known extension wins over the setting, so test.gif turns JPEG into
    // GIF; webp isn't taken as a save format, so JPEG stays and the name becomes photo.jpg. An
    // empty name gets no extension.
    struct Opening {
        const char* current;
        int32_t format;
        const char* name;
        int32_t chosen;
    } openings[] = {
        {"C:\\x\\test.gif", FMT_JPEG, "C:\\x\\test.gif", FMT_GIF},
        {"C:\\x\\rose3.tif", FMT_WINBMP, "C:\\x\\rose3.tif", FMT_TIFF},
        {"C:\\x\\pic.BMP", FMT_WINBMP, "C:\\x\\pic.BMP", FMT_WINBMP},
        {"C:\\x\\photo.png", FMT_JPEG, "C:\\x\\photo.png", FMT_PNG},
        {"C:\\x\\photo.webp", FMT_JPEG, "C:\\x\\photo.jpg", FMT_JPEG},
        {"C:\\x.y\\plain", FMT_PCX, "C:\\x.y\\plain.pcx", FMT_PCX},
        {"", FMT_JPEG, "", FMT_JPEG},
    };
    std::string saved = currentFile;
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.current);
        snprintf(currentFile, sizeof currentFile, "%s", o.current);
        // Both globals have to be set before Load, as the dialog works out its name and format
        // while opening.
        settings.saveFormat = o.format;
        HWND dlg = Load();
        EXPECT_EQ(Text(dlg, IDC_SAVE_NAME), o.name);
        EXPECT_EQ(settings.saveFormat, o.chosen);
        EXPECT_EQ(PmQueryCheck(WinWindowFromID(dlg, (ULONG)o.chosen)), 1);
        WinDestroyWindow(dlg);
    }
    snprintf(currentFile, sizeof currentFile, "%s", saved.c_str());

    // The rows run in order in one dialog and build on each other: .xyz is unknown and keeps the
    // Targa format that the .tga row selected.
    struct Typed {
        const char* name;
        int32_t format;
    } typed[] = {
        {"C:\\x\\a.pcx", FMT_PCX}, {"C:\\x\\a.jpeg", FMT_JPEG}, {"C:\\x\\a.tga", FMT_TARGA},
        {"C:\\x\\a.xyz", FMT_TARGA}, {"C:\\x\\a.Gif", FMT_GIF},
    };
    HWND dlg = Load();
    for (const Typed& t : typed) {
        Name(dlg, t.name);
        EXPECT_EQ(settings.saveFormat, t.format) << t.name;
        EXPECT_EQ(PmQueryCheck(WinWindowFromID(dlg, (ULONG)t.format)), 1) << t.name;
        EXPECT_EQ(Text(dlg, IDC_SAVE_NAME), t.name);  // the typed name stays as typed
    }
    WinDestroyWindow(dlg);
}
