#include "FileAccessor/Unix/UnixFileAccessor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "FileAccessor/Unix/IoErrors.h"

UnixFileAccessor::UnixFileAccessor(std::unique_ptr<UnixFileDescriptor> descriptor) : m_descriptor(std::move(descriptor))
{
}

void UnixFileAccessor::Create(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        VELOR_THROW(IoException("Could not create file: " + path + std::strerror(errno)));
    if (std::fclose(file) != 0)
        VELOR_THROW(IoException("Could not close file: " + path + std::strerror(errno)));
}

void UnixFileAccessor::Open(const std::string& path, FileAccessMode mode, IoFlushPolicy flushPolicy,
                            IoDataPolicy dataPolicy)
{
    m_descriptor->Open(path, mode, flushPolicy, dataPolicy);
}

void UnixFileAccessor::Close()
{
    m_descriptor->Close();
}

void UnixFileAccessor::Flush()
{
    m_descriptor->Flush();
}

uint64_t UnixFileAccessor::GetSize() const
{
    return m_descriptor->GetSize();
}

void UnixFileAccessor::SetSize(uint64_t size)
{
    m_descriptor->SetSize(size);
}

uint64_t UnixFileAccessor::Read(uint64_t offset, MutableBufferBase* buffer)
{
    const size_t length = buffer->Size();
    if (length == 0)
        return 0;
    char* data = buffer->GetBuffer(0, 0).Data();
    size_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::pread(m_descriptor->Get(), data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            RaiseIoError("read failed");
        }
        if (n == 0)
        {
            // End of file: nothing at all means "past the end"; part of the range is a short read,
            // reported without an error number because no call failed.
            if (done == 0)
                return 0;
            RaiseIoError("Short read", 0);
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

uint64_t UnixFileAccessor::Write(uint64_t offset, const Range<char>& data)
{
    const size_t length = data.Size();
    size_t done = 0;
    while (done < length)
    {
        const ssize_t n =
            ::pwrite(m_descriptor->Get(), data.Data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            RaiseIoError("write failed");
        }
        if (n == 0)
            RaiseIoError("Short write", 0); // the device took nothing and reported no error
        done += static_cast<size_t>(n);
    }
    return done;
}

std::unique_ptr<FileAccessor> MakeFileAccessor()
{
    return std::make_unique<UnixFileAccessor>(MakeUnixFileDescriptor());
}
