#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace e2e {

namespace {

using TClock = std::chrono::steady_clock;

milliseconds Left(TClock::time_point deadline)
{
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - TClock::now()));
}

std::vector<std::string> Words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> Split(const std::string &line, char separator)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (auto end = line.find(separator); end != std::string::npos; end = line.find(separator, start)) {
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::string Unescaped(const std::string &text)
{
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

// The number after "label:" in a tool's report, e.g. xwininfo's "Width: 203".
int Field(const std::string &report, const std::string &label)
{
    const auto at = report.find(label);
    if (at == std::string::npos)
        throw std::runtime_error("no '" + label + "' in: " + report);
    return std::stoi(report.substr(at + label.size()));
}

std::string Contents(const std::filesystem::path &file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string RegexQuoted(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

bool WaitFor(const std::function<bool()> &condition, milliseconds timeout)
{
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (TClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// ---- TProcess

TProcess::TProcess(TProcess &&other) noexcept
{
    *this = std::move(other);
}

TProcess &TProcess::operator=(TProcess &&other) noexcept
{
    if (this != &other) {
        Reset();
        FPid = std::exchange(other.FPid, -1);
        FOutput = std::exchange(other.FOutput, -1);
        FBuffered = std::move(other.FBuffered);
        FStatus = std::exchange(other.FStatus, std::nullopt);
    }
    return *this;
}

TProcess::~TProcess()
{
    Reset();
}

void TProcess::Reset()
{
    if (FPid > 0 && !FStatus) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    if (FOutput >= 0)
        ::close(FOutput);
    FPid = -1;
    FOutput = -1;
    FBuffered.clear();
    FStatus.reset();
}

TProcess TProcess::Start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         bool captureOutput, TOutput output, const std::filesystem::path &log)
{
    int pipeFds[2] = {-1, -1};
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char *> args, vars;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &v : env)
        vars.push_back(const_cast<char *>(v.c_str()));
    vars.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Nothing we start outlives a test binary that crashed or was killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        if (captureOutput)
            ::dup2(pipeFds[1], STDOUT_FILENO);
        if (output != TOutput::Inherit) {
            const int sink = output == TOutput::Log
                ? ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                : null;
            if (!captureOutput)
                ::dup2(sink, STDOUT_FILENO);
            ::dup2(sink, STDERR_FILENO);
        }
        ::close_range(3, ~0U, 0);
        ::execvpe(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    TProcess process;
    process.FPid = pid;
    if (captureOutput) {
        ::close(pipeFds[1]);
        process.FOutput = pipeFds[0];
    }
    return process;
}

bool TProcess::Running()
{
    return !WaitExit(0ms);
}

std::optional<int> TProcess::WaitExit(milliseconds timeout)
{
    WaitFor(
        [&] {
            if (FStatus || FPid <= 0)
                return true;
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) != FPid)
                return false;
            FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        timeout);
    return FStatus;
}

void TProcess::Signal(int signal)
{
    if (FPid > 0 && !FStatus)
        ::kill(FPid, signal);
}

std::optional<std::string> TProcess::ReadLine(milliseconds timeout)
{
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        if (const auto end = FBuffered.find('\n'); end != std::string::npos) {
            std::string line = FBuffered.substr(0, end);
            FBuffered.erase(0, end + 1);
            return line;
        }
        pollfd ready{FOutput, POLLIN, 0};
        if (FOutput < 0 || ::poll(&ready, 1, static_cast<int>(Left(deadline).count())) <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t got = ::read(FOutput, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        FBuffered.append(chunk, static_cast<size_t>(got));
    }
}

std::string TProcess::ReadAll(milliseconds timeout)
{
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        pollfd ready{FOutput, POLLIN, 0};
        if (FOutput < 0 || ::poll(&ready, 1, static_cast<int>(Left(deadline).count())) <= 0)
            break;
        char chunk[4096];
        const ssize_t got = ::read(FOutput, chunk, sizeof chunk);
        if (got <= 0)
            break;
        FBuffered.append(chunk, static_cast<size_t>(got));
    }
    return std::exchange(FBuffered, {});
}

// ---- TDesktop

TDesktop::TDesktop()
{
    char root[] = "/tmp/pelnax-e2e-XXXXXX";
    if (!::mkdtemp(root))
        throw std::runtime_error("mkdtemp failed");
    FRoot = root;
    FRuntimeDir = FRoot / "runtime";
    FConfigHome = FRoot / "config";
    FHome = FRoot / "home";
    for (const auto &dir : {FRuntimeDir, FConfigHome, FHome})
        std::filesystem::create_directory(dir);
    std::filesystem::permissions(FRuntimeDir, std::filesystem::perms::owner_all);

    // A desktop now and then fails to come up when many start and stop side
    // by side; another try on a fresh display, and the reasons if all fail.
    std::string reasons;
    for (int attempt = 1;; ++attempt) {
        try {
            StartServices();
            return;
        } catch (const std::runtime_error &failure) {
            reasons += "\n" + std::to_string(attempt) + ": " + failure.what();
            StopServices();
            if (attempt == 3) {
                std::error_code ignored;
                std::filesystem::remove_all(FRoot, ignored);
                throw std::runtime_error("the desktop did not come up:" + reasons);
            }
        }
    }
}

TDesktop::~TDesktop()
{
    StopServices();
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
}

void TDesktop::StartServices()
{
    // Xvfb picks a free display itself and tells us which once it accepts clients.
    // Without -noreset it starts over whenever its last client leaves, and a
    // client connecting just then (openbox after the first xprop) is refused.
    const auto serverLog = FRoot / "Xvfb.log";
    FServer = TProcess::Start({"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-nolisten",
                               "tcp"},
                              Environment(), true, TProcess::TOutput::Log, serverLog);
    const auto number = FServer.ReadLine();
    if (!number || number->empty())
        throw std::runtime_error("Xvfb did not start");
    FDisplay = ":" + *number;

    FBus = TProcess::Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, Environment(), true,
                           TProcess::TOutput::Discard);
    const auto address = FBus.ReadLine();
    if (!address || address->empty())
        throw std::runtime_error("dbus-daemon did not start");
    FBusAddress = *address;
    // What a screen reader does when it starts; Qt then puts its widgets on the bus.
    if (!Run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
              "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"}))
        throw std::runtime_error("accessibility bus did not start");

    const auto managerLog = FRoot / "openbox.log";
    FWindowManager = TProcess::Start({"openbox", "--sm-disable"}, Environment(), false, TProcess::TOutput::Log,
                                     managerLog);
    const bool managed = WaitFor([&] {
        if (!FWindowManager.Running())
            return true;
        const auto check = Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5s);
        return check && check->find("window id") != std::string::npos;
    });
    if (!managed || !FWindowManager.Running()) {
        const auto status = FWindowManager.WaitExit(0ms);
        throw std::runtime_error("openbox on " + FDisplay + " "
                                 + (status ? "exited with " + std::to_string(*status) : "never managed the screen")
                                 + "; openbox said: " + Contents(managerLog) + "; Xvfb said: " + Contents(serverLog));
    }
}

void TDesktop::StopServices()
{
    for (TProcess *service : {&FWindowManager, &FBus, &FServer}) {
        service->Signal(SIGTERM);
        service->WaitExit(5s);
        *service = TProcess();
    }
    FDisplay.clear();
    FBusAddress.clear();
}

std::vector<std::string> TDesktop::Environment() const
{
    const char *path = std::getenv("PATH");
    std::vector<std::string> env = {
        std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"),
        "LANG=C.UTF-8",
        "HOME=" + FHome.string(),
        "XDG_RUNTIME_DIR=" + FRuntimeDir.string(),
        "XDG_CONFIG_HOME=" + FConfigHome.string(),
    };
    if (!FDisplay.empty())
        env.push_back("DISPLAY=" + FDisplay);
    if (!FBusAddress.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + FBusAddress);
    return env;
}

TProcess TDesktop::Start(const std::vector<std::string> &argv) const
{
    return TProcess::Start(argv, Environment());
}

TProcess TDesktop::StartApp(const std::vector<std::string> &environment,
                            const std::vector<std::string> &arguments) const
{
    std::vector<std::string> env = Environment();
    for (const std::string &setting : environment) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(env, [&](const std::string &given) { return given.starts_with(name); });
        env.push_back(setting);
    }
    std::vector<std::string> argv = {PELNAX_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return TProcess::Start(argv, env);
}

TProcess TDesktop::StartAppWithEnvironment(const std::vector<std::string> &env,
                                           const std::filesystem::path &log) const
{
    return TProcess::Start({PELNAX_EXE}, env, false,
                           log.empty() ? TProcess::TOutput::Inherit : TProcess::TOutput::Log, log);
}

TProcess TDesktop::StartAppAtGate(const std::filesystem::path &gate) const
{
    // A busy wait: any sleep would let the starts drift apart by its length.
    return Start({"sh", "-c", "while [ ! -e \"$1\" ]; do :; done; exec \"$0\"", PELNAX_EXE, gate.string()});
}

std::optional<std::string> TDesktop::Run(const std::vector<std::string> &argv, milliseconds timeout) const
{
    const auto deadline = TClock::now() + timeout;
    TProcess tool = TProcess::Start(argv, Environment(), true, TProcess::TOutput::Discard);
    std::string output = tool.ReadAll(timeout);
    if (tool.WaitExit(Left(deadline)) != 0)
        return std::nullopt;
    return output;
}

std::vector<TWindowId> TDesktop::Windows(pid_t pid) const
{
    std::vector<TWindowId> windows;
    if (const auto found = Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}))
        for (const auto &id : Words(*found))
            windows.push_back(std::stoul(id));
    return windows;
}

std::optional<TWindowId> TDesktop::WaitForWindow(const std::string &title, pid_t pid, milliseconds timeout) const
{
    std::optional<TWindowId> match;
    WaitFor(
        [&] {
            std::vector<TWindowId> candidates;
            if (pid > 0) {
                candidates = Windows(pid);
            } else if (const auto found = Run(
                           {"xdotool", "search", "--onlyvisible", "--name", "^" + RegexQuoted(title) + "$"})) {
                for (const auto &id : Words(*found))
                    candidates.push_back(std::stoul(id));
            }
            for (TWindowId window : candidates)
                if (Title(window) == title)
                    match = window;
            return match.has_value();
        },
        timeout);
    return match;
}

std::string TDesktop::Title(TWindowId window) const
{
    std::string title = Run({"xdotool", "getwindowname", std::to_string(window)}).value_or("");
    if (!title.empty() && title.back() == '\n')
        title.pop_back();
    return title;
}

TRect TDesktop::ClientGeometry(TWindowId window) const
{
    const std::string info = Run({"xwininfo", "-id", std::to_string(window)}).value_or("");
    return {Field(info, "Absolute upper-left X:"), Field(info, "Absolute upper-left Y:"), Field(info, "Width:"),
            Field(info, "Height:")};
}

TRect TDesktop::FrameGeometry(TWindowId window) const
{
    TRect frame = ClientGeometry(window);
    const std::string extents = Run({"xprop", "-id", std::to_string(window), "_NET_FRAME_EXTENTS"}).value_or("");
    const auto equals = extents.find('=');
    if (equals == std::string::npos)
        return frame;                                          // not framed
    const auto sides = Split(extents.substr(equals + 1), ','); // left, right, top, bottom
    if (sides.size() != 4)
        throw std::runtime_error("odd _NET_FRAME_EXTENTS: " + extents);
    const int left = std::stoi(sides[0]), right = std::stoi(sides[1]), top = std::stoi(sides[2]),
              bottom = std::stoi(sides[3]);
    return {frame.X - left, frame.Y - top, frame.Width + left + right, frame.Height + top + bottom};
}

void TDesktop::Click(int screenX, int screenY) const
{
    if (!Run({"xdotool", "mousemove", "--sync", std::to_string(screenX), std::to_string(screenY), "click", "1"}))
        throw std::runtime_error("xdotool could not click");
}

void TDesktop::ClickIn(TWindowId window, int clientX, int clientY) const
{
    const TRect client = ClientGeometry(window);
    Click(client.X + clientX, client.Y + clientY);
}

void TDesktop::ClickCloseBox(TWindowId window) const
{
    // openbox's default theme puts the close button last in the title bar.
    const TRect frame = FrameGeometry(window);
    Click(frame.X + frame.Width - 11, frame.Y + 10);
}

void TDesktop::ClickMaximizeBox(TWindowId window) const
{
    // Just left of the close button.
    const TRect frame = FrameGeometry(window);
    Click(frame.X + frame.Width - 28, frame.Y + 10);
}

bool TDesktop::Maximized(TWindowId window) const
{
    const auto state = Run({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"});
    return state && state->find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos
        && state->find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

void TDesktop::PressKeys(TWindowId window, const std::string &keys) const
{
    std::vector<std::string> argv = {"xdotool", "windowactivate",  "--sync", std::to_string(window),
                                     "key",     "--clearmodifiers"};
    for (const auto &key : Words(keys))
        argv.push_back(key);
    if (!Run(argv))
        throw std::runtime_error("xdotool could not press " + keys);
}

void TDesktop::TypeText(TWindowId window, const std::string &text) const
{
    if (!Run({"xdotool", "windowactivate", "--sync", std::to_string(window), "type", "--", text}))
        throw std::runtime_error("xdotool could not type " + text);
}

void TDesktop::Screenshot(const std::filesystem::path &png) const
{
    if (!Run({"import", "-window", "root", png.string()}))
        throw std::runtime_error("import could not take a screenshot");
}

std::optional<std::string> TDesktop::PointerShape() const
{
    return Run({POINTER_SHAPE_EXE});
}

std::vector<TAccessible> TDesktop::AccessibleTree(pid_t pid) const
{
    std::vector<TAccessible> tree;
    const auto listing = Run({ACCESSIBLE_TREE_EXE, std::to_string(pid)});
    if (!listing)
        return tree;
    std::istringstream lines(*listing);
    for (std::string line; std::getline(lines, line);) {
        const auto f = Split(line, '\t');
        if (f.size() != 9)
            continue;
        tree.push_back({std::stoi(f[0]),
                        f[1],
                        {std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5])},
                        f[6] == "1",
                        Unescaped(f[7]),
                        Unescaped(f[8])});
    }
    return tree;
}

std::vector<TMessageBoxText> TDesktop::MessageBoxes(pid_t pid) const
{
    std::vector<TMessageBoxText> boxes;
    bool inBox = false;
    for (const auto &object : AccessibleTree(pid)) {
        if (object.Depth <= 1) {
            inBox = object.Depth == 1 && object.Role == "alert";
            if (inBox)
                boxes.push_back({object.Name, {}, {}});
        } else if (inBox && object.Role == "label" && !object.Name.empty()) {
            auto &text = boxes.back().Text;
            text += (text.empty() ? "" : "\n") + object.Name;
        } else if (inBox && object.Role == "push button") {
            boxes.back().Buttons.push_back(object.Name);
        }
    }
    return boxes;
}

std::optional<TMessageBoxText> TDesktop::WaitForMessageBox(pid_t pid, milliseconds timeout) const
{
    std::optional<TMessageBoxText> box;
    WaitFor(
        [&] {
            const auto boxes = MessageBoxes(pid);
            // Read it only once it is on screen, so that its buttons can be clicked.
            if (boxes.size() == 1 && WaitForWindow(boxes[0].Caption, pid, 0ms))
                box = boxes[0];
            return box.has_value();
        },
        timeout);
    return box;
}

bool TDesktop::ClickButton(pid_t pid, const std::string &name, milliseconds timeout) const
{
    return WaitFor(
        [&] {
            for (const auto &object : AccessibleTree(pid)) {
                if (object.Role == "push button" && object.Name == name && object.Extents.Width > 0) {
                    Click(object.Extents.CenterX(), object.Extents.CenterY());
                    return true;
                }
            }
            return false;
        },
        timeout);
}

bool TDesktop::PressButton(pid_t pid, const std::string &name, milliseconds timeout) const
{
    return WaitFor([&] { return Run({ACCESSIBLE_TREE_EXE, std::to_string(pid), name}).has_value(); }, timeout);
}

} // namespace e2e
