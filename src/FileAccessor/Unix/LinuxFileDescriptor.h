// Linux controls of a data file:
//   NoCache   posix_fadvise(POSIX_FADV_DONTNEED) at open and after each flush, so the file's
//             pages do not stay in the page cache
//   growth    fallocate of the new range (allocates real blocks), falling back to
//             posix_fallocate where the file system has no fallocate, then ftruncate
//   flush     fsync: data and metadata reach the storage device
#pragma once

#include "FileAccessor/Unix/UnixFileDescriptor.h"

class LinuxFileDescriptor : public UnixFileDescriptor
{
protected:
    void AfterOpen(IoDataPolicy dataPolicy) override;
    void DoSetSize(uint64_t size) override;
    void DoFlush() override;

private:
    bool m_noCache = false;
};
