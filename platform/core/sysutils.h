#pragma once
// Run-time library stand-ins: byte strings, trimming and the exception family
// whose messages are the platform's Japanese texts.

#include <stdexcept>
#include <string>
#include <string_view>

// Byte string in the system's ANSI code page (UTF-8 here).
using AnsiString = std::string;

// Removes leading and trailing bytes up to 0x20 (blanks and control bytes).
AnsiString Trim(std::string_view s);

// Puts `arg` in place of the first "%s" of `fmt`.
AnsiString FormatS(std::string_view fmt, std::string_view arg);

// Root of the platform's exception family; components catch exactly this.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : Message(std::move(message)) {}
    const char *what() const noexcept override { return Message.c_str(); }
    AnsiString Message;
};

class EStreamError : public Exception {
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(std::string_view path);
};
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(std::string_view path);
};
class EReadError : public EStreamError {
public:
    EReadError();
};
class EWriteError : public EStreamError {
public:
    EWriteError();
};
// The memory stream could not grow (allocation failed or past its 2 GiB limit).
class EMemoryStreamError : public EStreamError {
public:
    EMemoryStreamError();
};
