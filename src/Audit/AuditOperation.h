#pragma once
// AuditOperation: one audited file system action as the audit trail records it: its kind, the file id of
// the entry, its path and, for a move or a symbolic link, a second path (the target). A plain value.
//
//   0 FileCreate   1 FileDelete   2 FileRead   3 FileWritten   4 DirectoryCreate   5 DirectoryDelete
//   6 Move         7 SymlinkCreate   8 ExtendedAttributeSet   9 ExtendedAttributeDelete
//   10 Pin         11 Unpin          12 PreHydrate             (any other value prints "Unknown")
//
// Paths are stored rooted: a path without a root directory gets "/" in front, a rooted one is kept.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"

struct AuditOperation
{
    enum Type : uint8_t
    {
        FileCreate = 0,
        FileDelete = 1,
        FileRead = 2,
        FileWritten = 3,
        DirectoryCreate = 4,
        DirectoryDelete = 5,
        Move = 6,
        SymlinkCreate = 7,
        ExtendedAttributeSet = 8,
        ExtendedAttributeDelete = 9,
        Pin = 10,
        Unpin = 11,
        PreHydrate = 12,
    };

    AuditOperation(Type type, const FileId& id, const boost::filesystem::path& path,
                   const std::optional<boost::filesystem::path>& target = std::nullopt);

    Type type;
    FileId id;
    boost::filesystem::path path;
    std::optional<boost::filesystem::path> target;
};

// The text form written to the audit trail: "FileCreate" ... "PreHydrate", "Unknown" for other values.
std::string ToString(AuditOperation::Type type);
