#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "platform/core/namedmutex.h"

namespace {

// Whether a separate process sees the marker as held.
bool OtherProcessSeesIt(const std::string &name)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(TNamedMutex::Open(name) ? 1 : 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(NamedMutex, IsSeenByOtherProcessesOnlyWhileHeld)
{
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Root().c_str(), 1);
    const std::string name = "TestMutex";
    EXPECT_FALSE(OtherProcessSeesIt(name));
    {
        const auto held = TNamedMutex::Create(name);
        ASSERT_TRUE(held);
        EXPECT_EQ(TNamedMutex::PathOf(name), runtime.Path(name));
        EXPECT_TRUE(OtherProcessSeesIt(name));
        EXPECT_FALSE(TNamedMutex::Create(name)) << "a second holder";
    }
    EXPECT_FALSE(OtherProcessSeesIt(name));
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
