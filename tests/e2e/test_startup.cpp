// The real binary: one copy at a time, and how it ends.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;

const std::string kMainTitle = "ＺＡＮＴＯＲＥ";
const std::string kRefusal = "すでに起動しています";

class Startup : public testing::Test {
protected:
    // Starts pelnax and waits until its main window is on screen.
    TProcess StartMainWindow()
    {
        TProcess app = desktop.StartApp();
        const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
        EXPECT_TRUE(window) << "no main window";
        mainWindow = window.value_or(0);
        return app;
    }

    // Starts a copy that must be refused: one plain message, no window, exit code 0.
    void ExpectRefused()
    {
        TProcess app = desktop.StartApp();
        const auto box = desktop.WaitForMessageBox(app.Pid());
        ASSERT_TRUE(box) << "no message box";
        EXPECT_EQ(box->Caption, "pelnax");
        EXPECT_EQ(box->Text, kRefusal);
        EXPECT_EQ(box->Buttons, std::vector<std::string>{"OK"});
        const auto windows = desktop.Windows(app.Pid());
        ASSERT_EQ(windows.size(), 1u) << "a window besides the message";
        EXPECT_NE(desktop.Title(windows[0]), kMainTitle);

        ASSERT_TRUE(desktop.ClickButton(app.Pid(), "OK"));
        EXPECT_EQ(app.WaitExit(), 0);
    }

    // Presses "終了" and reads the question it asks.
    std::optional<TMessageBoxText> AskToExit(const TProcess &app)
    {
        if (!desktop.ClickButton(app.Pid(), "終了"))
            return std::nullopt;
        return desktop.WaitForMessageBox(app.Pid());
    }

    TDesktop desktop;
    TWindowId mainWindow = 0;
};

TEST_F(Startup, SecondCopyIsRefusedWhileTheFirstRunsOn)
{
    TProcess first = StartMainWindow();
    ExpectRefused();

    // The first copy still answers its commands.
    ASSERT_TRUE(first.Running());
    ASSERT_TRUE(AskToExit(first));
    ASSERT_TRUE(desktop.ClickButton(first.Pid(), "いいえ(N)"));
    EXPECT_TRUE(WaitFor([&] { return desktop.MessageBoxes(first.Pid()).empty(); }));
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(desktop.WaitForWindow(kMainTitle, first.Pid()));
}

TEST_F(Startup, NewCopyStartsOnceTheFirstHasEndedOrBeenKilled)
{
    TProcess ended = StartMainWindow();
    ASSERT_TRUE(AskToExit(ended));
    ASSERT_TRUE(desktop.ClickButton(ended.Pid(), "はい(Y)"));
    ASSERT_EQ(ended.WaitExit(), 0);

    TProcess killed = StartMainWindow();
    EXPECT_TRUE(desktop.MessageBoxes(killed.Pid()).empty());
    killed.Signal(SIGKILL);
    ASSERT_EQ(killed.WaitExit(), 128 + SIGKILL);

    TProcess third = StartMainWindow();
    EXPECT_TRUE(desktop.MessageBoxes(third.Pid()).empty());
}

TEST_F(Startup, AnyHolderOfTheMarkerMakesItRefuse)
{
    const std::string marker = (desktop.RuntimeDir() / "AppMutex").string();
    // One process that holds the lock itself, so killing it frees everything.
    TProcess holder = desktop.Start({"sh", "-c", "exec 9>\"$0\" && flock 9 && exec sleep 600", marker});
    ASSERT_TRUE(WaitFor([&] {
        const int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd); // also drops the lock if we got it
        return held;
    })) << "flock never took the marker";

    ExpectRefused();
    EXPECT_TRUE(holder.Running());
}

// Two copies let go at the same instant, round after round: never do both run.
TEST_F(Startup, OfTwoStartedAtOnceOnlyOneRuns)
{
    constexpr int kRounds = 100;
    int bothRan = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::filesystem::path gate = desktop.RuntimeDir() / ("gate-" + std::to_string(round));
        TProcess copies[] = {desktop.StartAppAtGate(gate), desktop.StartAppAtGate(gate)};
        std::ofstream{gate};
        std::vector<TWindowId> windows[2];
        ASSERT_TRUE(WaitFor([&] {
            for (int i = 0; i < 2; ++i)
                windows[i] = desktop.Windows(copies[i].Pid());
            return !windows[0].empty() && !windows[1].empty();
        })) << "round "
            << round << ": a copy showed nothing";
        int mainWindows = 0;
        for (const auto &shown : windows)
            for (const TWindowId window : shown)
                mainWindows += desktop.Title(window) == kMainTitle;
        bothRan += mainWindows > 1;
        // Killed, so the marker is free for the next round.
    }
    EXPECT_EQ(bothRan, 0) << "rounds in which both copies ran, of " << kRounds;
}

TEST_F(Startup, ExitAsksAndOnlyYesEndsTheProcess)
{
    TProcess app = StartMainWindow();
    const auto question = AskToExit(app);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->Caption, "終了");
    EXPECT_EQ(question->Text, "作業を終了しますか？");
    EXPECT_EQ(question->Buttons, (std::vector<std::string>{"はい(Y)", "いいえ(N)"}));

    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "いいえ(N)"));
    ASSERT_TRUE(WaitFor([&] { return desktop.MessageBoxes(app.Pid()).empty(); }));
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(desktop.WaitForWindow(kMainTitle, app.Pid()));

    ASSERT_TRUE(AskToExit(app));
    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "はい(Y)"));
    EXPECT_EQ(app.WaitExit(), 0);
}

TEST_F(Startup, CloseBoxEndsTheProcessWithoutAsking)
{
    TProcess app = StartMainWindow();
    desktop.ClickCloseBox(mainWindow);
    // Had it asked, the question would keep the process alive.
    EXPECT_EQ(app.WaitExit(), 0);
}

// A Wayland session without Xwayland whose compositor is gone, or a terminal
// with no display at all: a line that says why, status 1, and no abort.
TEST(StartupWithoutADisplay, SaysWhyOnStandardErrorAndEndsWithStatusOne)
{
    const TDesktop desktop;
    std::vector<std::string> env = desktop.Environment();
    std::erase_if(env, [](const std::string &var) { return var.starts_with("DISPLAY="); });
    const auto log = desktop.RuntimeDir() / "stderr";
    for (const std::string wayland : {"", "WAYLAND_DISPLAY=no-such-compositor"}) {
        SCOPED_TRACE(wayland);
        std::vector<std::string> withWayland = env;
        if (!wayland.empty())
            withWayland.push_back(wayland);
        TProcess app = desktop.StartAppWithEnvironment(withWayland, log);
        EXPECT_EQ(app.WaitExit(), 1);
        std::ifstream in(log);
        std::string line, more;
        std::getline(in, line);
        EXPECT_EQ(line,
                  "pelnax: no display to open a window on: no X server answers (DISPLAY), nor a Wayland "
                  "compositor (WAYLAND_DISPLAY)");
        EXPECT_FALSE(std::getline(in, more)) << "and more: " << more;
    }
}

} // namespace
