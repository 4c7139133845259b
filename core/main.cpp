// The pixoran executable: everything happens in PixoranMain; the Qt view,
// when the build has one, is attached for an interactive start.
#include "core/program.h"
#ifdef PIXORAN_HAVE_VIEW
#include "platform/qt/pmview.h"
#endif

int main(int argc, char** argv) {
#ifdef PIXORAN_HAVE_VIEW
    viewStartHook = PmViewStart;
    viewStopHook = PmViewStop;
#endif
    return PixoranMain(argc, argv);
}
