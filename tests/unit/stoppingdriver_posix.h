#pragma once
// save_driver (save_driver.cpp) as a child of the test: with --stop it stops
// itself once it has loaded the save, and again at a --stop-at step, so that
// the test can change the world around the command there.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// How the driver ended and what it printed.
struct TDriverRun {
    int Status = -1;
    std::string Output;
    bool Succeeded() const; // written or unchanged
    bool Failed() const;    // the command's error printed
};

class TStoppingDriver {
public:
    // save_driver --stop `args`, as nobody when `unprivileged`; `inChild` runs
    // in the driver's process before it starts (a limit, an environment).
    explicit TStoppingDriver(const std::vector<std::string> &args, bool unprivileged = false,
                             const std::function<void()> &inChild = {});
    ~TStoppingDriver();
    TStoppingDriver(const TStoppingDriver &) = delete;
    TStoppingDriver &operator=(const TStoppingDriver &) = delete;

    // Waits until it has stopped itself; false when it ended instead.
    bool Stopped();
    void Continue();
    // Waits until it has ended.
    TDriverRun Finish();

private:
    pid_t FDriver = -1;
    int FOutput = -1;
};
