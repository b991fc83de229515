#include "FileSystem/Client/ReadOnly/FileSystemAccessMode.h"

#include "Common/Exception/CommonExceptions.h"

std::string ToString(FileSystemAccessMode mode)
{
    if (mode == FileSystemAccessMode::ReadOnly || mode == FileSystemAccessMode::ForceReadOnly)
        return "ReadOnly";
    return "ReadWrite";
}

FileSystemAccessMode ToFileSystemAccessMode(const Config::Setting& setting)
{
    const uint32_t value = Config::GetUint32(setting);
    if (value > static_cast<uint32_t>(FileSystemAccessMode::ReadOnly))
        VELOR_THROW(InvalidArgumentException("Invalid FileSystemAccessMode"), setting.GetFullName(), value);
    return static_cast<FileSystemAccessMode>(value);
}
