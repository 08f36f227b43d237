#include "platform/core/files/writelease_posix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <utility>

namespace {

// What the signal handler knows of each lease: its descriptor and what its
// break did. A handful is room enough, for the program holds one or two at once.
struct TLeaseSlot {
    std::atomic<int> File{-1};
    std::atomic<bool> Broken{false}, BrokenForWriting{false}, Keep{false};
};
TLeaseSlot gSlots[4];

void OnLeaseBreak(int, siginfo_t *info, void *)
{
    const int saved = errno;
    if (info->si_code == POLL_MSG && info->si_fd >= 0) {
        for (TLeaseSlot &slot : gSlots) {
            if (slot.File.load() != info->si_fd)
                continue;
            slot.Broken = true;
            if (::fcntl(info->si_fd, F_GETLEASE) == F_UNLCK)
                slot.BrokenForWriting = true;
            // Tried again should it fail, for until it is given up the other
            // program's open waits out the kernel's whole lease-break time.
            for (int tries = 0; !slot.Keep.load() && tries < 3 && ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK) != 0;
                 ++tries) {
            }
        }
    }
    errno = saved;
}

// Lease breaks come as SIGURG to our handler; not where the program handles
// that signal itself.
bool LeaseBreaksHeard()
{
    static const bool kHeard = [] {
        struct sigaction old {};
        if (::sigaction(SIGURG, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO)
            || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN))
            return false;
        struct sigaction action {};
        action.sa_sigaction = OnLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGURG, &action, nullptr) == 0;
    }();
    return kHeard;
}

} // namespace

TWriteLease::TWriteLease(int fd)
{
    if (!LeaseBreaksHeard() || ::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return;
    for (int i = 0; i < static_cast<int>(std::size(gSlots)); ++i) {
        int none = -1;
        TLeaseSlot &slot = gSlots[i];
        if (!slot.File.compare_exchange_strong(none, fd))
            continue;
        // No break can come before the lease is taken.
        slot.Broken = slot.BrokenForWriting = slot.Keep = false;
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
            slot.File = -1;
            return;
        }
        FFile = fd;
        FSlot = i;
        return;
    }
}

TWriteLease::TWriteLease(TWriteLease &&other) noexcept
    : FFile(std::exchange(other.FFile, -1)), FSlot(std::exchange(other.FSlot, -1))
{
}

TWriteLease &TWriteLease::operator=(TWriteLease &&other) noexcept
{
    if (this != &other) {
        Release();
        FFile = std::exchange(other.FFile, -1);
        FSlot = std::exchange(other.FSlot, -1);
    }
    return *this;
}

bool TWriteLease::Unbroken() const
{
    return Held() && !gSlots[FSlot].Broken.load() && ::fcntl(FFile, F_GETLEASE) == F_WRLCK;
}

bool TWriteLease::BrokenForWriting() const
{
    return Held() && gSlots[FSlot].BrokenForWriting.load();
}

void TWriteLease::Keep(bool keep)
{
    if (Held())
        gSlots[FSlot].Keep = keep;
}

void TWriteLease::Release()
{
    if (!Held())
        return;
    ::fcntl(FFile, F_SETLEASE, F_UNLCK);
    gSlots[FSlot].File = -1;
    FSlot = -1;
    FFile = -1;
}
