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

// "UserHome" 0, "GenericVolume" 1, anything else 2; back: the three names, "" for other values.
MountOptions::DefaultScheme MountPointSchemeFromString(const std::string& text);
std::string MountPointSchemeToString(MountOptions::DefaultScheme scheme);
// "smb" 1, anything else 0; back: 1 "smb", any other value "fuse".
MountOptions::MountType MountTypeFromString(const std::string& text);
std::string MountTypeToString(MountOptions::MountType type);
// Where the volmark mounts by default under the scheme: the system path for the volmark's name (2), the
// user's home (0) or the generic volume folder (1), both for the name's base; "" for other schemes.
std::string GetDefaultMountPoint(MountOptions::DefaultScheme scheme, const std::string& volmarkName);
