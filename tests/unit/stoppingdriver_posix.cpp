#include "stoppingdriver_posix.h"

#include <csignal>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"

namespace {


} // namespace

bool TDriverRun::Succeeded() const
{
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

bool TDriverRun::Failed() const
{
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 1;
}

TStoppingDriver::TStoppingDriver(const std::vector<std::string> &args, bool unprivileged,
                                 const std::function<void()> &inChild)
{
    std::vector<char *> argv{const_cast<char *>(SAVE_DRIVER), const_cast<char *>("--stop")};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int output[2];
    EXPECT_EQ(::pipe(output), 0);
    FDriver = ::fork();
    if (FDriver == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        if (unprivileged
            && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
                || ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(126);
        if (inChild)
            inChild();
        ::execv(SAVE_DRIVER, argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    FOutput = output[0];
}

TStoppingDriver::~TStoppingDriver()
{
    if (FDriver > 0) {
        ::kill(FDriver, SIGKILL);
        ::waitpid(FDriver, nullptr, 0);
    }
    if (FOutput >= 0)
        ::close(FOutput);
}

bool TStoppingDriver::Stopped()
{
    int status = 0;
    return ::waitpid(FDriver, &status, WUNTRACED) == FDriver && WIFSTOPPED(status);
}

void TStoppingDriver::Continue()
{
    ::kill(FDriver, SIGCONT);
}

TDriverRun TStoppingDriver::Finish()
{
    TDriverRun run;
    char buffer[256];
    for (ssize_t n; (n = ::read(FOutput, buffer, sizeof buffer)) > 0;)
        run.Output.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(::waitpid(FDriver, &run.Status, 0), FDriver);
    FDriver = -1;
    return run;
}
