#include "FileSystem/Client/MountOptions.h"

#include "Common/Volmark/VolmarkVersion.h"
#include "Platform/Platform.h"

namespace
{
// The system path mount root of this platform ("/media").
constexpr PlatformBase::PlatformType SYSTEM_PATH_PLATFORM = 2;
} // namespace

MountOptions::DefaultScheme MountPointSchemeFromString(const std::string& text)
{
    if (text == "UserHome")
        return MountOptions::UserHome;
    if (text == "GenericVolume")
        return MountOptions::GenericVolume;
    return MountOptions::SystemPath;
}

std::string MountPointSchemeToString(MountOptions::DefaultScheme scheme)
{
    switch (scheme)
    {
    case MountOptions::UserHome:
        return "UserHome";
    case MountOptions::GenericVolume:
        return "GenericVolume";
    case MountOptions::SystemPath:
        return "SystemPath";
    }
    return {};
}

MountOptions::MountType MountTypeFromString(const std::string& text)
{
    return text == "smb" ? MountOptions::Smb : MountOptions::Fuse;
}

std::string MountTypeToString(MountOptions::MountType type)
{
    return type == MountOptions::Smb ? "smb" : "fuse";
}

std::string GetDefaultMountPoint(MountOptions::DefaultScheme scheme, const std::string& volmarkName)
{
    switch (scheme)
    {
    case MountOptions::SystemPath:
        return Platform::GetDefaultMountPointSystemPath(SYSTEM_PATH_PLATFORM, volmarkName);
    case MountOptions::UserHome:
        return Platform::GetDefaultMountPointUserHome(ExtractBaseFsName(volmarkName));
    case MountOptions::GenericVolume:
        return Platform::GetDefaultMountPointGenericVolume(ExtractBaseFsName(volmarkName));
    }
    return {};
}
