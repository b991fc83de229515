#pragma once
// FileSystemAccessMode: whether the file system may write to the backend. The forced modes come only from
// the engine's start options; the "FileSystem.FileSystemAccessMode" setting carries 0 or 1.
//
//   value  name             effective   ToString
//   0      ReadWrite        read-write  "ReadWrite"
//   1      ReadOnly         read-only   "ReadOnly"
//   2      ForceReadWrite   read-write  "ReadWrite"
//   3      ForceReadOnly    read-only   "ReadOnly"

#include <cstdint>
#include <string>

#include "Settings/Setting.h"

enum class FileSystemAccessMode : uint32_t
{
    ReadWrite = 0,
    ReadOnly = 1,
    ForceReadWrite = 2,
    ForceReadOnly = 3,
};

// "ReadOnly" for 1 and 3, "ReadWrite" for every other value.
std::string ToString(FileSystemAccessMode mode);

// The mode a setting's 32-bit value names (0 or 1); any other value throws InvalidArgumentException.
FileSystemAccessMode ToFileSystemAccessMode(const Config::Setting& setting);
