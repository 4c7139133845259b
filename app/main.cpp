// The pixoran executable: everything happens in PixoranMain; the Qt view,
// when the build has one, is attached for an interactive start.
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "core/image.h"
#ifdef PIXORAN_HAVE_VIEW
#include "platform/qt/pmview.h"
#endif

// "--help" and "--version" as the only argument answer on standard output
// without a display; any other single argument is a file to open.
static bool AnswerInformation(int argc, char** argv) {
    if (argc != 2) return false;
    if (strcmp(argv[1], "--version") == 0) {
        printf("pixoran (%s)\n", PROGRAM_TITLE);
        return true;
    }
    if (strcmp(argv[1], "--help") != 0) return false;
    printf(
        "Usage: pixoran [FILE]\n"
        "  or:  pixoran -b INPUT OUTPUT\n"
        "  or:  pixoran -bs INPUT OUTPUT\n"
        "Shows FILE (or the built-in picture) in a window; a slide-show list starts a show.\n"
        "\n"
        "  -b INPUT OUTPUT    convert INPUT to a 256-colour OS/2 bitmap dithered to the\n"
        "                     display's colours, without showing a window\n"
        "  -bs INPUT OUTPUT   the same with the working threads at idle priority\n"
        "  --help             this text\n"
        "  --version          the version\n"
        "\n"
        "A file named like an option opens as ./NAME. pixoran-convert converts from scripts.\n");
    return true;
}

int main(int argc, char** argv) {
    if (AnswerInformation(argc, argv)) return 0;
#ifdef PIXORAN_HAVE_VIEW
    viewStartHook = PmViewStart;
    viewStopHook = PmViewStop;
#endif
    return PixoranMain(argc, argv);
}
