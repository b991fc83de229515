#include "FileAccessor/Unix/LinuxFileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "FileAccessor/Unix/IoErrors.h"

void LinuxFileDescriptor::AfterOpen(IoDataPolicy dataPolicy)
{
    m_noCache = dataPolicy == IoDataPolicy::NoCache;
    if (!m_noCache)
        return;
    // posix_fadvise returns the error number instead of setting errno.
    const int error = ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
    if (error != 0)
    {
        ::close(m_fd);
        m_fd = -1;
        RaiseIoError("Failed to set F_NOCACHE", error);
    }
}

void LinuxFileDescriptor::DoSetSize(uint64_t size)
{
    const uint64_t current = GetSize();
    const auto length = static_cast<off_t>(size - current);
    if (::fallocate(m_fd, 0, static_cast<off_t>(current), length) != 0)
    {
        if (errno == ENOSPC)
            RaiseIoError("Preallocate failed");
        // File systems without fallocate: the library's emulation writes the blocks instead.
        const int error = ::posix_fallocate(m_fd, static_cast<off_t>(current), length);
        if (error != 0)
            RaiseIoError("Preallocate failed", error);
    }
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        RaiseIoError("Expand (ftruncate) failed");
}

void LinuxFileDescriptor::DoFlush()
{
    if (::fsync(m_fd) != 0)
        RaiseIoError("flush failed");
    if (m_noCache)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED); // clean pages can now be dropped
}
