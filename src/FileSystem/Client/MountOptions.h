#pragma once
// MountOptions: how the host mounts the volmark; MountError: why a mount failed. Plain values.
//
//   scheme   0 UserHome, 1 GenericVolume, 2 SystemPath (where the default mount point goes)
//   type     0 fuse, 1 smb

#include <cstdint>
#include <string>

struct MountOptions
{
    enum DefaultScheme : uint8_t
    {
        UserHome = 0,
        GenericVolume = 1,
        SystemPath = 2,
    };
    enum MountType : uint8_t
    {
        Fuse = 0,
        Smb = 1,
    };

    uint64_t ioTimeoutMs = 0;
    bool windowsPermissions = false;
    bool fileLocking = false;
    std::string mountPoint;
    std::string windowsLabel;
    std::string rootPoint;
    DefaultScheme mountPointScheme = UserHome;
    bool driverDebugLogs = false;
    uint8_t accessMode = 0;
    bool fuseAllowOther = false;
    MountType mountType = Fuse;
    uint32_t readAhead = 0;
};

struct MountError
{
    // Not 0 when the error concerns the mount point.
    uint32_t code = 0;
    std::string message;
};
