#pragma once
// The write lease that tells whether another process has a file open: the
// kernel grants one only when no other open file refers to it, and breaks it
// as soon as one is opened. It needs the file to be ours and a file system
// that has leases; without one nothing is known. The replacement and the held
// file both take theirs here.

// A break is announced by SIGURG, which is ignored unless asked for, in place
// of SIGIO, which would end the process; our handler hears it and, unless the
// lease is kept, gives the lease up at once, so that the other program's open
// does not wait out the kernel's whole lease-break time.
class TWriteLease {
public:
    TWriteLease() = default;
    // Taken on the open file `fd`, not kept (see Keep).
    explicit TWriteLease(int fd);
    // Held on, it would hold back everyone else's opening of the file.
    ~TWriteLease() { Release(); }
    TWriteLease(const TWriteLease &) = delete;
    TWriteLease &operator=(const TWriteLease &) = delete;
    TWriteLease(TWriteLease &&other) noexcept;
    TWriteLease &operator=(TWriteLease &&other) noexcept;

    bool Held() const { return FSlot >= 0; }
    // No one has opened the file since the lease was taken.
    bool Unbroken() const;
    // Someone opened it to write (the lease is to go, not to become a read lease).
    bool BrokenForWriting() const;
    // While kept, a break is not given up: the other program's open waits
    // until our write is done, and writes after it.
    void Keep(bool keep);
    void Release();

private:
    int FFile = -1;
    int FSlot = -1;
};
