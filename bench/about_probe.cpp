// The instructions of the about box's ticks, for callgrind to count:
//   about_probe pelnax|floor TICKS
// Shows the dialog, or its floor, lets the first ticks paint it whole, then
// counts the next TICKS ticks alone (callgrind's counts zeroed before them
// and dumped after them): each tick's frame, its repaint, and whatever runs
// in the 100 ms between. Outside callgrind the requests do nothing.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <valgrind/callgrind.h>

#include "about_floor.h"
#include "platform/qt/application.h"

int main(int argc, char *argv[])
{
    const char *mode = argc == 3 ? argv[1] : "";
    const int ticks = argc == 3 ? std::atoi(argv[2]) : 0;
    if ((std::strcmp(mode, "pelnax") != 0 && std::strcmp(mode, "floor") != 0) || ticks <= 0)
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication application(argc, argv);
    TfrmAboutMan dialog;
    std::unique_ptr<TFloorWindow> floor;
    if (std::strcmp(mode, "floor") == 0)
        floor = std::make_unique<TFloorWindow>(dialog);
    QTimer &timer = floor ? floor->Timer : dialog.Timer1;
    QWidget &window = floor ? floor->Window : static_cast<QWidget &>(dialog);
    TTickWatch watch(timer, window);
    window.show();
    for (int i = 0; i < 3; ++i) // the first show paints the whole window
        watch.WaitForTick();
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < ticks; ++i)
        watch.WaitForTick();
    CALLGRIND_DUMP_STATS;
    return 0;
}
