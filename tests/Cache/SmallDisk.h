#pragma once
// A tmpfs of a few MiB mounted on a fresh folder for the life of the object, so that a test can fill the
// disk for real. Mounting needs root; Available() says whether it worked and Reason() why not.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "TestSupport/TempDir.h"

class SmallDisk
{
public:
    explicit SmallDisk(size_t bytes)
    {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", m_dir.Path().c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
        else
            m_reason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_dir.Path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Available() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }
    std::string File(const std::string& name) const { return m_dir.File(name); }

private:
    TempDir m_dir{"velor-small-disk"};
    bool m_mounted = false;
    std::string m_reason;
};
