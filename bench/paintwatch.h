#pragma once
// Whole-process start-up timing on a private X server: from just before a
// process starts to the first drawing in a window it maps, as the X server
// sees it (the damage extension), without touching the program measured.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

// An Xvfb of our own, so that nothing else draws while we measure; on `core`
// alone unless that is -1.
class TXServer {
public:
    explicit TXServer(int core = -1);
    ~TXServer();
    TXServer(const TXServer &) = delete;
    TXServer &operator=(const TXServer &) = delete;

    const std::string &Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    std::string FDisplay;
};

// openbox managing the screen, as the end-to-end tests and a player's desktop
// have one: it frames every window and answers frame-extents requests. On
// `core` alone unless that is -1.
class TWindowManager {
public:
    explicit TWindowManager(const std::string &display, int core = -1);
    ~TWindowManager();
    TWindowManager(const TWindowManager &) = delete;
    TWindowManager &operator=(const TWindowManager &) = delete;

private:
    pid_t FPid = -1;
};

// A session bus of our own, as every desktop has one: without it, Qt's D-Bus
// thread forks a helper in the middle of each start to look for one. On
// `core` alone unless that is -1.
class TSessionBus {
public:
    explicit TSessionBus(int core = -1);
    ~TSessionBus();
    TSessionBus(const TSessionBus &) = delete;
    TSessionBus &operator=(const TSessionBus &) = delete;

    const std::string &Address() const { return FAddress; }

private:
    pid_t FPid = -1;
    std::string FAddress;
};

// The X server's view of what is drawn: every window a started program
// creates is watched from its creation on; the window manager's frames are not
// the program's.
class TPaintWatch {
public:
    // The programs started run on `core` alone, unless that is -1.
    TPaintWatch(const std::string &display, int core = -1);
    ~TPaintWatch();
    TPaintWatch(const TPaintWatch &) = delete;
    TPaintWatch &operator=(const TPaintWatch &) = delete;

    struct TPainted {
        std::chrono::duration<double> Time; // from just before the start
        xcb_window_t Window;
        pid_t Pid; // still running
    };
    // Starts `argv` with `env` and waits until it draws into a window it has
    // created and mapped. Throws after `timeout`.
    TPainted StartAndWaitForPaint(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                                  std::chrono::seconds timeout = std::chrono::seconds(30));

    // The window's title as the program set it (UTF-8).
    std::string Title(xcb_window_t window);

private:
    xcb_connection_t *FConnection = nullptr;
    xcb_window_t FRoot = 0;
    std::uint8_t FDamageEvent = 0;
    std::uint32_t FResourceMask = 0;
    int FCore = -1;
};
