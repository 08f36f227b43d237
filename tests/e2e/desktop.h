#pragma once
// End-to-end harness: the real pelnax on a desktop of its own (Xvfb, openbox,
// a session bus with accessibility switched on, private runtime, config and
// home directories), driven the way a person would: mouse and keyboard through
// the X server, windows found by title, texts read as a screen reader reads them.
// Every wait is on a condition with a timeout.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Generous, because CI runs many desktops side by side on few cores.
constexpr milliseconds kTimeout = 30s;

// Polls `condition` until it holds; false when `timeout` ran out first.
bool WaitFor(const std::function<bool()> &condition, milliseconds timeout = kTimeout);

// A child process, killed (SIGKILL) and reaped when the handle goes.
class TProcess {
public:
    // What the child writes besides captured output: shown, thrown away, or
    // written to a log file.
    enum class TOutput { Inherit, Discard, Log };

    TProcess() = default;
    TProcess(TProcess &&other) noexcept;
    TProcess &operator=(TProcess &&other) noexcept;
    ~TProcess();

    // `env` is the child's whole environment ("NAME=value"). With
    // `captureOutput` its standard output is a pipe that ReadLine reads.
    // `log` is the file for TOutput::Log.
    static TProcess Start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                          bool captureOutput = false, TOutput output = TOutput::Inherit,
                          const std::filesystem::path &log = {});

    pid_t Pid() const { return FPid; }
    bool Running();
    // The exit code, or 128 + the signal that ended it; nullopt if it still runs.
    std::optional<int> WaitExit(milliseconds timeout = kTimeout);
    void Signal(int signal);
    // One line of its output without the line break; nullopt on timeout or EOF.
    std::optional<std::string> ReadLine(milliseconds timeout = kTimeout);
    // Everything it writes until it closes its output.
    std::string ReadAll(milliseconds timeout = kTimeout);

private:
    void Reset();

    pid_t FPid = -1;
    int FOutput = -1;
    std::string FBuffered;
    std::optional<int> FStatus;
};

struct TRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    int CenterX() const { return X + Width / 2; }
    int CenterY() const { return Y + Height / 2; }
    bool operator==(const TRect &) const = default;
    friend std::ostream &operator<<(std::ostream &out, const TRect &r)
    {
        return out << r.Width << "x" << r.Height << "+" << r.X << "+" << r.Y;
    }
};

using TWindowId = unsigned long;

// One object of a program's accessibility tree (what a screen reader reads).
struct TAccessible {
    int Depth;               // 0 is the program itself
    std::string Role;        // "alert", "push button", "label", "check box", "status bar", …
    TRect Extents;           // on screen
    bool Checked;            // a ticked check box
    std::string Name;        // a label's or button's text, a window's title
    std::string Description; // what a screen reader adds after the name
};

struct TMessageBoxText {
    std::string Caption;
    std::string Text;                 // the box's non-empty labels, one a line
    std::vector<std::string> Buttons; // as a screen reader names them, e.g. "はい(Y)"
};

class TDesktop {
public:
    // Xvfb on a free display, openbox managing it, a session bus; throws when
    // any of them does not come up.
    TDesktop();
    ~TDesktop();
    TDesktop(const TDesktop &) = delete;
    TDesktop &operator=(const TDesktop &) = delete;

    const std::string &Display() const { return FDisplay; }
    // Private to this desktop, removed with it.
    const std::filesystem::path &RuntimeDir() const { return FRuntimeDir; }
    const std::filesystem::path &ConfigHome() const { return FConfigHome; }
    const std::filesystem::path &Home() const { return FHome; }
    // The environment a program started on this desktop gets.
    std::vector<std::string> Environment() const;

    // Any program, on this desktop.
    TProcess Start(const std::vector<std::string> &argv) const;
    // The real pelnax binary; `environment` ("NAME=value") adds to or replaces
    // what Environment() gives it; `arguments` follow the program's name.
    TProcess StartApp(const std::vector<std::string> &environment = {},
                      const std::vector<std::string> &arguments = {}) const;
    // The real pelnax binary with this environment instead of the desktop's;
    // what it writes goes to `log` if given.
    TProcess StartAppWithEnvironment(const std::vector<std::string> &env,
                                     const std::filesystem::path &log = {}) const;
    // The real pelnax binary, started the moment the file `gate` appears, so
    // that several of them can be let go at one instant.
    TProcess StartAppAtGate(const std::filesystem::path &gate) const;

    // Output of a short-lived tool run on this desktop (xdotool, xprop …);
    // nullopt when it failed or overran.
    std::optional<std::string> Run(const std::vector<std::string> &argv, milliseconds timeout = kTimeout) const;

    // Mapped top-level windows of a process.
    std::vector<TWindowId> Windows(pid_t pid) const;
    // A mapped window with exactly this title (of process `pid` if given).
    std::optional<TWindowId> WaitForWindow(const std::string &title, pid_t pid = 0,
                                           milliseconds timeout = kTimeout) const;
    std::string Title(TWindowId window) const;
    // The client area on screen, and the outer frame the window manager drew.
    TRect ClientGeometry(TWindowId window) const;
    TRect FrameGeometry(TWindowId window) const;

    void Click(int screenX, int screenY) const;
    void ClickIn(TWindowId window, int clientX, int clientY) const;
    // openbox's close button in the title bar, and its maximise button, which
    // maximises or restores the window.
    void ClickCloseBox(TWindowId window) const;
    void ClickMaximizeBox(TWindowId window) const;
    // Whether the window manager has the window maximised (_NET_WM_STATE).
    bool Maximized(TWindowId window) const;
    // Activates the window, then presses keys in xdotool's syntax ("ctrl+c", "Return").
    void PressKeys(TWindowId window, const std::string &keys) const;
    void TypeText(TWindowId window, const std::string &text) const;
    void Screenshot(const std::filesystem::path &png) const;
    // The pointer the screen shows now, as "serial name": the same pointer
    // shown again gives the same text, each frame of an animated one another.
    std::optional<std::string> PointerShape() const;

    // The program's accessibility tree; empty while it is not (yet) on the bus.
    std::vector<TAccessible> AccessibleTree(pid_t pid) const;
    // Its open message boxes (the "alert" windows).
    std::vector<TMessageBoxText> MessageBoxes(pid_t pid) const;
    // Waits until exactly one message box is open and reads it.
    std::optional<TMessageBoxText> WaitForMessageBox(pid_t pid, milliseconds timeout = kTimeout) const;
    // Clicks the centre of the push button so named once it is on the
    // accessibility bus (a window can be on screen before its widgets are);
    // false if it did not appear in time.
    bool ClickButton(pid_t pid, const std::string &name, milliseconds timeout = kTimeout) const;
    // Presses that push button through the accessibility bus, as a screen
    // reader does, for windows that no pointer of ours reaches (Wayland's).
    bool PressButton(pid_t pid, const std::string &name, milliseconds timeout = kTimeout) const;

private:
    // One attempt at Xvfb, the bus and openbox; throws what did not come up.
    void StartServices();
    void StopServices();

    std::filesystem::path FRoot, FRuntimeDir, FConfigHome, FHome;
    std::string FDisplay;
    std::string FBusAddress;
    TProcess FServer, FWindowManager, FBus;
};

} // namespace e2e
