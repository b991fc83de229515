#pragma once
// The per-file metadata that the file store keeps in the global metadata record of a file:
//
//   FileMetadata          size, creation and update time (u64 each) and the tiering data
//   V6::FileMetadata      the same without tiering data (formats up to V6)
//   ExternalFileMetadata  the base pointer type and size of a file whose data lies in an outside data store
//
// Plain values, copied freely between actors.

#include <cstdint>
#include <ostream>

#include "Metadata/StorageTiering/TieringData.h"

namespace V6
{
struct FileMetadata
{
    uint64_t size = 0;
    uint64_t creationTime = 0;
    uint64_t updateTime = 0;

    bool operator==(const FileMetadata& other) const = default;
};
} // namespace V6

struct FileMetadata
{
    uint64_t size = 0;
    uint64_t creationTime = 0;
    uint64_t updateTime = 0;
    StorageTiering::TieringData tieringData;

    // Drops the tiering data.
    V6::FileMetadata ToV6FileMetadata() const { return V6::FileMetadata{size, creationTime, updateTime}; }
    // Last access day 0.
    static FileMetadata MakeFromV6FileMetadata(const V6::FileMetadata& v6)
    {
        return FileMetadata{v6.size, v6.creationTime, v6.updateTime, StorageTiering::TieringData{}};
    }

    bool operator==(const FileMetadata& other) const = default;
};

struct ExternalFileMetadata
{
    uint8_t basePointerType = 0;
    uint64_t size = 0;

    bool operator==(const ExternalFileMetadata& other) const = default;
};

// "FileMetadata(size=S, creationTime=C, updateTime=U, TieringData(lastAccessDay=D))"
inline std::ostream& operator<<(std::ostream& os, const FileMetadata& metadata)
{
    return os << "FileMetadata(size=" << metadata.size << ", creationTime=" << metadata.creationTime
              << ", updateTime=" << metadata.updateTime << ", " << metadata.tieringData << ")";
}

// "ExternalFileMetadata(basePointerType=T, size=S)", the type as a decimal number.
inline std::ostream& operator<<(std::ostream& os, const ExternalFileMetadata& metadata)
{
    return os << "ExternalFileMetadata(basePointerType=" << static_cast<unsigned>(metadata.basePointerType)
              << ", size=" << metadata.size << ")";
}
