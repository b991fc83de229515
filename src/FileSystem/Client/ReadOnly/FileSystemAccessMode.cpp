#include "FileSystem/Client/ReadOnly/FileSystemAccessMode.h"

#include "Common/Exception/CommonExceptions.h"

std::string ToString(FileSystemAccessMode mode)
{
    switch (mode)
    {
    case FileSystemAccessMode::ReadWrite:
    case FileSystemAccessMode::ForceReadWrite:
        return "ReadWrite";
    case FileSystemAccessMode::ReadOnly:
    case FileSystemAccessMode::ForceReadOnly:
        return "ReadOnly";
    }
    return "Unknown";
}

FileSystemAccessMode ToFileSystemAccessMode(const Config::Setting& setting)
{
    const uint32_t value = Config::GetUint32(setting);
    if (value > static_cast<uint32_t>(FileSystemAccessMode::ReadOnly))
        VELOR_THROW(InvalidArgumentException("Invalid FileSystemAccessMode"), setting.GetFullName(), value);
    return static_cast<FileSystemAccessMode>(value);
}
