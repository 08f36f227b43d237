#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fixtures.h"
#include "platform/core/files/filehandle.h"
#include "platform/core/files/writelease_posix.h"

namespace {

// Opens `path` with `flags` in a process of its own, as another program
// would, without waiting on a lease: 0 when it opened, else its errno.
int OpenElsewhere(const std::string &path, int flags)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether another program's open of `path` goes through before the deadline:
// the lease given up, as our handler gives it up on its break.
bool OpensWithin(const std::string &path, std::chrono::seconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (OpenElsewhere(path, O_RDONLY) != 0) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A save of ours, open once, as the replacement and the held file open it
// before they ask for the lease.
class TLeasedFile {
public:
    TLeasedFile(const TTempDir &dir, const std::string &name) : Path(dir.Path(name))
    {
        WriteBytes(Path, Pattern(64));
        File = TFileHandle(::open(Path.c_str(), O_RDWR | O_CLOEXEC));
    }
    std::string Path;
    TFileHandle File;
};

struct TOpener {
    const char *Label;
    int Flags;
    bool ForWriting;
};

void PrintTo(const TOpener &opener, std::ostream *out)
{
    *out << opener.Label;
}

class AnOpenElsewhere : public testing::TestWithParam<TOpener> {};

TEST_P(AnOpenElsewhere, BreaksTheLeaseAndSaysWhetherItWasToWrite)
{
    TTempDir dir;
    TLeasedFile save(dir, "DATA1.ztv");
    TWriteLease lease(save.File.Get());
    ASSERT_TRUE(lease.Held());
    EXPECT_TRUE(lease.Unbroken());
    EXPECT_EQ(OpenElsewhere(save.Path, GetParam().Flags), EWOULDBLOCK);
    // Given up at once, so that the other program does not wait out the
    // kernel's lease-break time.
    ASSERT_TRUE(OpensWithin(save.Path, std::chrono::seconds(10)));
    EXPECT_FALSE(lease.Unbroken());
    EXPECT_EQ(lease.BrokenForWriting(), GetParam().ForWriting);
}

INSTANTIATE_TEST_SUITE_P(Openers, AnOpenElsewhere,
                         testing::Values(TOpener{"ToRead", O_RDONLY, false}, TOpener{"ToWrite", O_WRONLY, true},
                                         TOpener{"ToReadAndWrite", O_RDWR, true}),
                         [](const auto &info) { return std::string(info.param.Label); });

TEST(WriteLease, ABreakOfOneLeavesAnotherUnbroken)
{
    TTempDir dir;
    TLeasedFile save(dir, "DATA1.ztv"), store(dir, "HKEY_LOCAL_MACHINE.reg");
    TWriteLease saveLease(save.File.Get()), storeLease(store.File.Get());
    ASSERT_TRUE(saveLease.Held());
    ASSERT_TRUE(storeLease.Held());
    EXPECT_EQ(OpenElsewhere(save.Path, O_WRONLY), EWOULDBLOCK);
    ASSERT_TRUE(OpensWithin(save.Path, std::chrono::seconds(10)));
    EXPECT_FALSE(saveLease.Unbroken());
    EXPECT_TRUE(storeLease.Unbroken());
    EXPECT_FALSE(storeLease.BrokenForWriting());
    EXPECT_EQ(OpenElsewhere(store.Path, O_RDONLY), EWOULDBLOCK);
}

TEST(WriteLease, KeptHoldsTheOpenerBackUntilItIsReleased)
{
    TTempDir dir;
    TLeasedFile save(dir, "DATA1.ztv");
    TWriteLease lease(save.File.Get());
    ASSERT_TRUE(lease.Held());
    lease.Keep(true);
    EXPECT_EQ(OpenElsewhere(save.Path, O_WRONLY), EWOULDBLOCK);
    // The break is heard, and the lease still stands.
    EXPECT_EQ(OpenElsewhere(save.Path, O_RDONLY), EWOULDBLOCK);
    EXPECT_FALSE(lease.Unbroken());
    EXPECT_TRUE(lease.BrokenForWriting());
    lease.Release();
    EXPECT_FALSE(lease.Held());
    EXPECT_EQ(OpenElsewhere(save.Path, O_RDONLY), 0);
}

TEST(WriteLease, IsGivenUpByItsEndAndItsPlaceTakenAgain)
{
    TTempDir dir;
    TLeasedFile save(dir, "DATA1.ztv");
    // More leases one after another than the handler has places for at once.
    for (int round = 0; round < 16; ++round) {
        TWriteLease lease(save.File.Get());
        ASSERT_TRUE(lease.Held()) << "round " << round;
        TWriteLease moved = std::move(lease);
        EXPECT_FALSE(lease.Held());
        EXPECT_TRUE(moved.Unbroken());
    }
    EXPECT_EQ(OpenElsewhere(save.Path, O_RDONLY), 0);
}

} // namespace
