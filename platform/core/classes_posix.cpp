#include "platform/core/classes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/files/fileservices_posix.h"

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
    ReadExactly(FHandle, buffer, count);
}
