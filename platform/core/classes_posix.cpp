#include "platform/core/classes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/fileutil_posix.h"

TFileStream::TFileStream(const AnsiString &fileName)
{
    // Waits while another program (a file server) gives up its lease on it.
    FHandle = OpenFile(fileName, O_RDONLY).Release();
    struct stat st {};
    if (FHandle < 0 || ::fstat(FHandle, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (FHandle >= 0)
            ::close(FHandle);
        throw EFOpenError(fileName);
    }
    FSize = st.st_size;
}

TFileStream::~TFileStream()
{
    ::close(FHandle);
}

void TFileStream::ReadBuffer(void *buffer, std::int64_t count)
{
    auto *at = static_cast<std::uint8_t *>(buffer);
    while (count > 0) {
        const ssize_t n = ::read(FHandle, at, static_cast<size_t>(std::min<std::int64_t>(count, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EReadError();
        at += n;
        count -= n;
    }
}
