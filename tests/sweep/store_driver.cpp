// The main window's placement stored by SavePlacement, as the window stores it
// when it closes, as a process of its own, for the sweep and the power-cut
// checker: a form at Left -100, Top 300, 205 × 344, not maximised, on Qt's
// offscreen platform (where positions are known). It stops itself just before
// the store, so that a tracer can attach and count calls from its first;
// SIGCONT starts it. The error box SavePlacement would show is printed.
//
//   store_driver   exit 0: stored, 1: the error on stdout, as the window shows it

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/qt/forms.h"
#include "platform/qt/messages.h"
#include "settings/placement.h"

namespace {

class TPrintedMessages : public TMessageService {
public:
    TModalResult Show(const AnsiString &text, const AnsiString &, TMsgIcon, TMsgButtons) override
    {
        std::fputs(text.c_str(), stdout);
        Shown = true;
        return TModalResult::Ok;
    }
    bool Shown = false;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TPrintedMessages messages;
    TMessageService::Install(&messages);
    TForm window;
    window.SetLeft(-100);
    window.SetTop(300);
    window.SetWidth(205);
    window.SetHeight(344);
    ::kill(::getpid(), SIGSTOP);
    SavePlacement(&window, "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1");
    // Qt's teardown reads the fonts' configuration, a thousand calls that are
    // not the store's and that the sweep would fail one by one.
    std::fflush(stdout);
    std::_Exit(messages.Shown ? 1 : 0);
}
