// An open file descriptor with the platform's cache, growth and flush controls.
//
// Holds one descriptor, -1 when closed. Subclasses adapt the hooks to the
// platform (LinuxFileDescriptor on this build). Not thread-safe for
// Open/Close; positional I/O on Get() may run from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FileAccessor/FileAccessorTypes.h"

class UnixFileDescriptor
{
public:
    UnixFileDescriptor() = default;
    UnixFileDescriptor(const UnixFileDescriptor&) = delete;
    UnixFileDescriptor& operator=(const UnixFileDescriptor&) = delete;
    virtual ~UnixFileDescriptor();

    // Opens an existing file (never O_CREAT); an open descriptor is closed first.
    void Open(const std::string& path, FileAccessMode mode, IoFlushPolicy flushPolicy, IoDataPolicy dataPolicy);
    // Does nothing when closed; the descriptor is -1 afterwards even when close fails.
    void Close();
    void Flush();
    uint64_t GetSize() const;
    void SetSize(uint64_t size);

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd != -1; }

protected:
    virtual void BeforeOpen(IoDataPolicy, int* /*flags*/) {}
    virtual void AfterOpen(IoDataPolicy) {}
    // Grows the file to `size`.
    virtual void DoSetSize(uint64_t size);
    virtual void DoFlush();

    int m_fd = -1;
};

// The descriptor of this platform.
std::unique_ptr<UnixFileDescriptor> MakeUnixFileDescriptor();
