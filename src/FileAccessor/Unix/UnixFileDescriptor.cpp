#include "FileAccessor/Unix/UnixFileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/Logger/Logger.h"
#include "FileAccessor/Unix/IoErrors.h"
#include "FileAccessor/Unix/LinuxFileDescriptor.h"

UnixFileDescriptor::~UnixFileDescriptor()
{
    if (m_fd == -1)
        return;
    if (::close(m_fd) != 0)
    {
        static const Logger logger("FileAccessor");
        LOG_ERROR(logger, "close failed while releasing a file descriptor, errno ", errno);
    }
    m_fd = -1;
}

void UnixFileDescriptor::Open(const std::string& path, FileAccessMode mode, IoFlushPolicy flushPolicy,
                              IoDataPolicy dataPolicy)
{
    int flags = 0;
    switch (mode)
    {
    case FileAccessMode::ReadWrite:
        flags = O_RDWR;
        break;
    case FileAccessMode::ReadOnly:
        flags = O_RDONLY;
        break;
    default:
        RaiseIoError("File access mode not implemented", 0);
    }
    if (flushPolicy == IoFlushPolicy::WriteThrough)
        flags |= O_SYNC;
    BeforeOpen(dataPolicy, &flags);
    Close();
    const int fd = ::open(path.c_str(), flags);
    if (fd == -1)
        RaiseIoError("open failed");
    m_fd = fd;
    AfterOpen(dataPolicy);
}

void UnixFileDescriptor::Close()
{
    if (m_fd == -1)
        return;
    const int result = ::close(m_fd);
    m_fd = -1;
    if (result < 0)
        RaiseIoError("close failed");
}

void UnixFileDescriptor::Flush()
{
    DoFlush();
}

uint64_t UnixFileDescriptor::GetSize() const
{
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) != 0)
        RaiseIoError("getSize failed");
    return static_cast<uint64_t>(info.st_size);
}

void UnixFileDescriptor::SetSize(uint64_t size)
{
    if (GetSize() < size)
    {
        DoSetSize(size);
        return;
    }
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        RaiseIoError("Truncate failed");
}

void UnixFileDescriptor::DoSetSize(uint64_t size)
{
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        RaiseIoError("Expand (ftruncate) failed");
}

void UnixFileDescriptor::DoFlush()
{
    if (::fsync(m_fd) != 0)
        RaiseIoError("flush failed");
}

std::unique_ptr<UnixFileDescriptor> MakeUnixFileDescriptor()
{
    return std::make_unique<LinuxFileDescriptor>();
}
