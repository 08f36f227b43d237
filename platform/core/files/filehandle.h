#pragma once
// Open files of the system's and what may fail on them. The low-level file
// services say which step failed and the system's own error; the texts a user
// sees are chosen from that in one place (FailureText).

#include <string_view>
#include <utility>

#include "platform/core/sysutils.h"

// A descriptor, on Windows a HANDLE, closed when its owner goes.
class TFileHandle {
public:
#ifdef _WIN32
    using TNative = void *;
#else
    using TNative = int;
#endif
    TFileHandle() = default;
    explicit TFileHandle(TNative native) : FNative(native) {}
    ~TFileHandle()
    {
        Close();
    }
    TFileHandle(TFileHandle &&other) noexcept : FNative(std::exchange(other.FNative, None())) {}
    TFileHandle &operator=(TFileHandle &&other) noexcept
    {
        if (this != &other) {
            Close();
            FNative = std::exchange(other.FNative, None());
        }
        return *this;
    }

    // On Windows neither a null handle nor INVALID_HANDLE_VALUE.
    bool Valid() const;
    TNative Get() const
    {
        return FNative;
    }
    // Hands it over: the caller closes it.
    TNative Release()
    {
        return std::exchange(FNative, None());
    }
    // False when the system reports that the close failed; true when there
    // was nothing to close.
    bool Close();

private:
    static TNative None();
    TNative FNative = None();
};

// Changed: another program wrote or replaced the file first, and nothing was written.
enum class TFileStep { Open, Stat, Lock, Read, Write, Carry, Sync, Truncate, Rename, Close, Changed };

struct TFileFailure {
    TFileStep Step;
    // errno, on Windows GetLastError(); 0 when no call failed but the step
    // could not go on (a folder where a file was expected, a file that another
    // process opened meanwhile).
    int Error = 0;
    bool operator==(const TFileFailure &) const = default;
};

// The system's last error as the failure of `step`.
TFileFailure FailureAt(TFileStep step);

// Done, or the step that failed.
class TFileResult {
public:
    TFileResult() = default;
    TFileResult(TFileFailure failure) : FFailed(true), FFailure(failure) {}
    bool Done() const { return !FFailed; }
    // Only when not done.
    const TFileFailure &Failure() const { return FFailure; }

private:
    bool FFailed = false;
    TFileFailure FFailure{TFileStep::Open};
};

// What the user is told of `failure` on `path`: EFCreateError's text when the
// file could not be opened, looked at or locked or had changed, EWriteError's
// when its data could not be written or put in place.
AnsiString FailureText(const TFileFailure &failure, std::string_view path);
// Raises that exception, for the callers that raise.
[[noreturn]] void RaiseFileFailure(const TFileFailure &failure, std::string_view path);
