// The synchronous accessor over one file descriptor (pread/pwrite).
//
// Read and Write loop over partial transfers and interrupted calls until the
// whole range is done, the end of file is reached, or a real error occurs.
// No lock: positional I/O lets several threads share one open accessor.
#pragma once

#include <memory>

#include "FileAccessor/FileAccessor.h"
#include "FileAccessor/Unix/UnixFileDescriptor.h"

class UnixFileAccessor : public FileAccessor
{
public:
    explicit UnixFileAccessor(std::unique_ptr<UnixFileDescriptor> descriptor);
    ~UnixFileAccessor() override = default;

    void Create(const std::string& path) override;
    void Open(const std::string& path, FileAccessMode mode, IoFlushPolicy flushPolicy,
              IoDataPolicy dataPolicy) override;
    void Close() override;
    void Flush() override;
    uint64_t GetSize() const override;
    void SetSize(uint64_t size) override;

    uint64_t Read(uint64_t offset, MutableBufferBase* buffer) override;
    uint64_t Write(uint64_t offset, const Range<char>& data) override;

private:
    std::unique_ptr<UnixFileDescriptor> m_descriptor;
};
