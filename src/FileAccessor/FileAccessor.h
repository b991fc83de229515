// The system's way of reading and writing its own local data files at explicit offsets.
//
//   FileControlAccessor   Create, Open, Close, Flush, GetSize, SetSize
//   FileDataAccessor      Read, Write             (synchronous, positional)
//   FileAccessor        = control + synchronous data    -> MakeFileAccessor()
//
// Calling order: Create (optional, makes or empties the file), Open, any reads, writes, GetSize, SetSize,
// Flush, then Close. Reads and writes are positional (pread/pwrite), so several threads may use one open
// accessor at once; the accessor itself takes no lock.
//
// Every failure is thrown through HandleIoError (FileAccessor/Unix/IoErrors.h): IoException with
// "<message>: <system text>." or NotEnoughDiskSpaceException on a full disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/Buffers/Range.h"
#include "FileAccessor/FileAccessorTypes.h"

class MutableBufferBase;

class FileControlAccessor
{
public:
    virtual ~FileControlAccessor() = default;
    // Creates the file, or truncates an existing one to length 0; needs no open file.
    virtual void Create(const std::string& path) = 0;
    // Opens an existing file; never creates one.
    virtual void Open(const std::string& path, FileAccessMode mode, IoFlushPolicy flushPolicy,
                      IoDataPolicy dataPolicy) = 0;
    virtual void Close() = 0;
    // Makes written data durable on the storage device.
    virtual void Flush() = 0;
    virtual uint64_t GetSize() const = 0;
    // Grows (with preallocation) or truncates the file to `size`.
    virtual void SetSize(uint64_t size) = 0;
};

class FileDataAccessor
{
public:
    virtual ~FileDataAccessor() = default;
    // Reads the whole buffer at `offset`. Returns the buffer's size, or 0 at or past the end of file;
    // a read that reaches the end of file part-way throws IoException "Short read".
    virtual uint64_t Read(uint64_t offset, MutableBufferBase* buffer) = 0;
    // Writes all of `data` at `offset`; returns its size.
    virtual uint64_t Write(uint64_t offset, const Range<char>& data) = 0;
};

class FileAccessor : public FileControlAccessor, public FileDataAccessor
{
};

std::unique_ptr<FileAccessor> MakeFileAccessor();
