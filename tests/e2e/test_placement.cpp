// The real binary under a window manager: the main window reopens exactly
// where, and exactly as large as, it was closed, run after run; and a run on
// Wayland, where no program knows where its window is, spoils none of it.

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;

const std::string kMainTitle = "ＺＡＮＴＯＲＥ";
const std::string kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n";

std::string StoreText(const TDesktop &desktop)
{
    std::ifstream in(desktop.ConfigHome() / "pelnax" / "HKEY_LOCAL_MACHINE.reg");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A value of the main window's key, read from the store file as a person reads it.
std::optional<int> StoredValue(const TDesktop &desktop, const std::string &name)
{
    const std::string store = StoreText(desktop);
    const auto section = store.find(kSection);
    if (section == std::string::npos)
        return std::nullopt;
    const std::string key = store.substr(section, store.find("\n[", section) - section);
    const std::string line = "\n\"" + name + "\"=dword:";
    const auto at = key.find(line);
    if (at == std::string::npos)
        return std::nullopt;
    return static_cast<int>(static_cast<std::uint32_t>(std::stoul(key.substr(at + line.size(), 8), nullptr, 16)));
}

std::optional<TRect> StoredPlacement(const TDesktop &desktop)
{
    const auto top = StoredValue(desktop, "Top"), left = StoredValue(desktop, "Left"),
               width = StoredValue(desktop, "Width"), height = StoredValue(desktop, "Height");
    if (!top || !left || !width || !height)
        return std::nullopt;
    return TRect{*left, *top, *width, *height};
}

TEST(PlacementAcrossRuns, TheMainWindowReopensWithTheOuterGeometryItWasClosedWith)
{
    TDesktop desktop;
    const std::string screen = desktop.Run({"xdotool", "getdisplaygeometry"}).value_or("0 0");
    const int screenWidth = std::stoi(screen), screenHeight = std::stoi(screen.substr(screen.find(' ')));

    // Where the user puts the window (client size) in each run: partly off the
    // left and the top edges too, yet with some of its title bar on the screen
    // (else it would reopen on the screen). Runs close it in turn by the close
    // box and by "終了" and Yes.
    const TRect moves[]
        = {{150, 90, 260, 380}, {-40, 300, 320, 360}, {600, 200, 211, 346}, {300, 5, 500, 420}, {33, 44, 240, 330}};
    std::optional<TRect> closedAt;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        TProcess app = desktop.StartApp();
        const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
        ASSERT_TRUE(window);
        if (!closedAt) {
            EXPECT_TRUE(WaitFor([&] {
                const TRect frame = desktop.FrameGeometry(*window);
                return frame.X == (screenWidth - frame.Width) / 2 && frame.Y == (screenHeight - frame.Height) / 2;
            })) << "not centred: "
                << desktop.FrameGeometry(*window);
            const TRect client = desktop.ClientGeometry(*window);
            EXPECT_EQ(client.Width, 203);
            EXPECT_EQ(client.Height, 319);
        } else {
            EXPECT_TRUE(WaitFor([&] { return desktop.FrameGeometry(*window) == *closedAt; }))
                << "closed at " << *closedAt << ", reopened at " << desktop.FrameGeometry(*window);
        }

        const TRect &to = moves[run];
        const TRect before = desktop.FrameGeometry(*window);
        const std::string id = std::to_string(*window);
        ASSERT_TRUE(desktop.Run({"xdotool", "windowmove", id, std::to_string(to.X), std::to_string(to.Y)}));
        ASSERT_TRUE(desktop.Run({"xdotool", "windowsize", id, std::to_string(to.Width), std::to_string(to.Height)}));
        ASSERT_TRUE(WaitFor([&] {
            const TRect client = desktop.ClientGeometry(*window);
            const TRect frame = desktop.FrameGeometry(*window);
            return client.Width == to.Width && client.Height == to.Height && frame.X != before.X;
        }));
        const TRect outer = desktop.FrameGeometry(*window);

        if (run % 2 == 0) {
            desktop.ClickCloseBox(*window);
        } else {
            ASSERT_TRUE(desktop.ClickButton(app.Pid(), "終了"));
            ASSERT_TRUE(desktop.WaitForMessageBox(app.Pid()));
            ASSERT_TRUE(desktop.ClickButton(app.Pid(), "はい(Y)"));
        }
        ASSERT_EQ(app.WaitExit(), 0);
        EXPECT_EQ(StoredPlacement(desktop), outer) << "closed at " << outer;
        closedAt = outer;
    }
}

// Maximised by the title bar's button and closed so, the window stores where
// it was before, reopens maximised, and its button puts it back there.
TEST(PlacementAcrossRuns, AMaximisedWindowReopensMaximisedAndIsRestoredToWhereItWasBefore)
{
    TDesktop desktop;
    std::optional<TRect> normal;
    {
        TProcess app = desktop.StartApp();
        const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
        ASSERT_TRUE(window);
        const std::string id = std::to_string(*window);
        ASSERT_TRUE(desktop.Run({"xdotool", "windowmove", id, "120", "90"}));
        ASSERT_TRUE(desktop.Run({"xdotool", "windowsize", id, "300", "400"}));
        ASSERT_TRUE(WaitFor([&] { return desktop.ClientGeometry(*window).Width == 300; }));
        normal = desktop.FrameGeometry(*window);
        desktop.ClickMaximizeBox(*window);
        ASSERT_TRUE(WaitFor([&] { return desktop.Maximized(*window); }));
        ASSERT_TRUE(WaitFor([&] { return desktop.FrameGeometry(*window).Width > normal->Width; }));
        desktop.ClickCloseBox(*window);
        ASSERT_EQ(app.WaitExit(), 0);
    }
    EXPECT_EQ(StoredPlacement(desktop), normal) << StoreText(desktop);
    EXPECT_EQ(StoredValue(desktop, "Maximized"), 1);

    TProcess app = desktop.StartApp();
    const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(window);
    EXPECT_TRUE(WaitFor([&] { return desktop.Maximized(*window); }));
    desktop.ClickMaximizeBox(*window);
    EXPECT_TRUE(WaitFor([&] { return !desktop.Maximized(*window) && desktop.FrameGeometry(*window) == *normal; }))
        << "restored to " << desktop.FrameGeometry(*window) << ", not " << *normal;
    desktop.ClickCloseBox(*window);
    ASSERT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(StoredPlacement(desktop), normal);
    EXPECT_EQ(StoredValue(desktop, "Maximized"), 0);
}

// weston on its headless backend beside the desktop's X server: a real
// Wayland compositor, sharing the desktop's runtime directory and bus; with
// `xwayland`, an X server of its own too, managed by weston's window manager.
class TWeston {
public:
    explicit TWeston(const TDesktop &desktop, bool xwayland = false) : FDesktop(desktop)
    {
        const std::filesystem::path socket = desktop.RuntimeDir() / kSocket,
                                    log = desktop.RuntimeDir() / "weston.log";
        std::vector<std::string> argv = {"weston", "--backend=headless-backend.so", "--socket=" + kSocket,
                                         "--no-config", "--idle-time=0"};
        if (xwayland)
            argv.push_back("--xwayland");
        FCompositor = TProcess::Start(argv, desktop.Environment(), false, TProcess::TOutput::Log, log);
        const std::string listening = "xserver listening on display ";
        const bool up = WaitFor([&] {
            if (!FCompositor.Running())
                return true;
            if (!std::filesystem::exists(socket))
                return false;
            if (!xwayland)
                return true;
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);)
                if (const auto at = line.find(listening); at != std::string::npos)
                    FXDisplay = line.substr(at + listening.size());
            return !FXDisplay.empty();
        });
        if (!up || !FCompositor.Running())
            throw std::runtime_error("weston did not start");
    }

    // Asked to end, so that it removes its sockets and Xwayland's lock file.
    ~TWeston()
    {
        FCompositor.Signal(SIGTERM);
        FCompositor.WaitExit(5s);
    }
    TWeston(const TWeston &) = delete;
    TWeston &operator=(const TWeston &) = delete;

    // pelnax as a Wayland session without Xwayland starts it: no DISPLAY; or
    // as one with weston's Xwayland does: both.
    TProcess StartApp() const
    {
        std::vector<std::string> env = FDesktop.Environment();
        std::erase_if(env, [](const std::string &var) { return var.starts_with("DISPLAY="); });
        env.push_back("WAYLAND_DISPLAY=" + kSocket);
        // Mesa unloads its driver before the leak check: only the slow unwinder gets past it.
        env.push_back("LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" LSAN_WAYLAND_SUPPRESSIONS);
        if (!FXDisplay.empty())
            env.push_back("DISPLAY=" + FXDisplay);
        return FDesktop.StartAppWithEnvironment(env);
    }

private:
    inline static const std::string kSocket = "wayland-pelnax";
    const TDesktop &FDesktop;
    TProcess FCompositor;
    std::string FXDisplay;
};

// Runs pelnax on weston until its main window is on the accessibility bus,
// then ends it as a screen reader's user would: "終了", then Yes. Returns the
// main window's client size as Qt has it.
std::optional<TRect> RunOnWeston(const TDesktop &desktop, const TWeston &weston)
{
    TProcess app = weston.StartApp();
    std::optional<TRect> client;
    WaitFor([&] {
        for (const auto &object : desktop.AccessibleTree(app.Pid()))
            if (object.Depth == 1 && object.Name == kMainTitle)
                client = object.Extents;
        return client.has_value();
    });
    if (!client || !desktop.PressButton(app.Pid(), "終了"))
        return std::nullopt;
    const bool asked = WaitFor([&] {
        const auto boxes = desktop.MessageBoxes(app.Pid());
        return boxes.size() == 1 && boxes[0].Text == "作業を終了しますか？";
    });
    if (!asked || !desktop.PressButton(app.Pid(), "はい(Y)") || app.WaitExit() != 0)
        return std::nullopt;
    return client;
}

// Qt on Wayland draws its own title bar and is never told where the window
// went: a run there stores no position, and width and height mean there what
// they mean on X11, the outer size, title bar and borders included; so each
// system opens the window as large, outside, as the other closed it.
TEST(PlacementAcrossRuns, WaylandAndX11StoreAndApplyTheSameOuterSize)
{
    TDesktop desktop;
    const TWeston weston(desktop);

    // First run ever, on Wayland: the designed client size, stored with the
    // title bar and borders that Qt draws around it; no position.
    const auto first = RunOnWeston(desktop, weston);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Width, 203);
    EXPECT_EQ(first->Height, 319);
    const auto width = StoredValue(desktop, "Width"), height = StoredValue(desktop, "Height");
    ASSERT_TRUE(width && height);
    const int frameWidth = *width - 203, frameHeight = *height - 319;
    EXPECT_GT(frameHeight, 0) << "no title bar counted in";
    EXPECT_FALSE(StoredValue(desktop, "Top"));
    EXPECT_FALSE(StoredValue(desktop, "Left"));

    // On X11, moved by the user and closed: the outer geometry, frame included.
    TRect closedOnX11;
    {
        TProcess app = desktop.StartApp();
        const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(desktop.Run({"xdotool", "windowmove", std::to_string(*window), "75", "51"}));
        ASSERT_TRUE(WaitFor([&] { return desktop.ClientGeometry(*window).X == 75; }));
        closedOnX11 = desktop.FrameGeometry(*window);
        desktop.ClickCloseBox(*window);
        ASSERT_EQ(app.WaitExit(), 0);
    }
    ASSERT_EQ(StoredPlacement(desktop), closedOnX11);
    ASSERT_NE(closedOnX11.Height, 319) << "openbox put no frame around the window";
    ASSERT_NE(closedOnX11.Height - 319, frameHeight) << "openbox's frame is Qt's: nothing to tell apart";

    // On Wayland again: as large outside as X11 closed it, and the store stays
    // as the X11 run wrote it, byte for byte.
    const std::string writtenOnX11 = StoreText(desktop);
    const auto second = RunOnWeston(desktop, weston);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Width, closedOnX11.Width - frameWidth);
    EXPECT_EQ(second->Height, closedOnX11.Height - frameHeight);
    EXPECT_EQ(StoreText(desktop), writtenOnX11);

    // And X11 opens it where and as large as it was closed there.
    TProcess app = desktop.StartApp();
    const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(window);
    EXPECT_TRUE(WaitFor([&] { return desktop.FrameGeometry(*window) == closedOnX11; }))
        << "closed at " << closedOnX11 << ", reopened at " << desktop.FrameGeometry(*window);
}

// weston's Xwayland window manager reparents the window into one that holds
// its shadow and announces no frame: the client size is the outer one, run
// after run, never the shadow's.
TEST(PlacementAcrossRuns, UnderWestonsXwaylandTheShadowIsNoFrame)
{
    TDesktop desktop;
    const TWeston weston(desktop, true);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const auto client = RunOnWeston(desktop, weston);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->Width, 203);
        EXPECT_EQ(client->Height, 319);
        EXPECT_EQ(StoredValue(desktop, "Width"), 203);
        EXPECT_EQ(StoredValue(desktop, "Height"), 319);
        // Where weston put it (it lets no client move itself): X11 knows.
        EXPECT_EQ(StoredValue(desktop, "Left"), client->X);
        EXPECT_EQ(StoredValue(desktop, "Top"), client->Y);
    }
}

// A store that cannot be made (a file stands where its folder belongs, which
// binds root too): closing shows the error once and ends the program all the same.
TEST(PlacementAcrossRuns, AStoreThatCannotBeWrittenNeverTrapsTheMainWindow)
{
    TDesktop desktop;
    std::ofstream(desktop.ConfigHome() / "pelnax") << "in the way\n";
    TProcess app = desktop.StartApp();
    const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(window);
    desktop.ClickCloseBox(*window);
    const auto box = desktop.WaitForMessageBox(app.Pid());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Text, "'Top' の設定に失敗しました");
    EXPECT_EQ(box->Caption, "pelnax");
    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "OK"));
    EXPECT_EQ(app.WaitExit(), 0);
}

} // namespace
