#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "platform/core/namedmutex.h"

namespace {

// Whether a separate process finds the marker held.
bool OtherProcessSeesIt(const std::string &name)
{
    const pid_t child = ::fork();
    if (child == 0) {
        bool held = false;
        TNamedMutex::Create(name, held);
        ::_exit(held ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

class NamedMutex : public testing::Test {
protected:
    void SetUp() override { environment.Set("XDG_RUNTIME_DIR", runtime.Root()); }
    TScopedEnvironment environment;
    TTempDir runtime;
    const std::string name = "TestMutex";
};

TEST_F(NamedMutex, IsSeenByOtherProcessesOnlyWhileHeld)
{
    EXPECT_FALSE(OtherProcessSeesIt(name));
    {
        bool heldElsewhere = true;
        const auto held = TNamedMutex::Create(name, heldElsewhere);
        ASSERT_TRUE(held);
        EXPECT_FALSE(heldElsewhere);
        EXPECT_EQ(TNamedMutex::PathOf(name), runtime.Path(name));
        EXPECT_TRUE(OtherProcessSeesIt(name));
        EXPECT_FALSE(TNamedMutex::Create(name, heldElsewhere)) << "a second holder";
        EXPECT_TRUE(heldElsewhere);
    }
    EXPECT_FALSE(OtherProcessSeesIt(name));
}

TEST_F(NamedMutex, AMarkerThatCannotBeMadeIsNotHeldByAnyone)
{
    environment.Set("XDG_RUNTIME_DIR", runtime.Path("gone"));
    bool heldElsewhere = true;
    EXPECT_FALSE(TNamedMutex::Create(name, heldElsewhere));
    EXPECT_FALSE(heldElsewhere);
}

// Many processes asking at the same instant: exactly one takes it, and every
// other finds it held.
TEST_F(NamedMutex, OfManyStartingAtOnceExactlyOneTakesIt)
{
    constexpr int kProcesses = 8;
    for (int round = 0; round < 50; ++round) {
        int go[2], answers[2], release[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(answers), 0);
        ASSERT_EQ(::pipe(release), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                ::close(release[1]);
                char c = 0;
                (void)::read(go[0], &c, 1); // all wait here, then race
                bool held = false;
                const auto marker = TNamedMutex::Create(name, held);
                c = marker ? 'T' : held ? 'H' : '?';
                (void)::write(answers[1], &c, 1);
                (void)::read(release[0], &c, 1); // keep it until every one has tried
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(go[1]); // ends every child's wait at once
        std::string said(kProcesses, ' ');
        for (char &c : said)
            ASSERT_EQ(::read(answers[0], &c, 1), 1);
        ::close(release[1]);
        for (const pid_t child : children)
            ::waitpid(child, nullptr, 0);
        std::sort(said.begin(), said.end());
        EXPECT_EQ(said, std::string(kProcesses - 1, 'H') + "T") << "round " << round;
        for (int fd : {go[0], answers[0], answers[1], release[0]})
            ::close(fd);
    }
}

} // namespace
