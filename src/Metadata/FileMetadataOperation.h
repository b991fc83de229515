#pragma once
// FileMetadataOperation: one change of a file's metadata record produced by a data operation of the file
// store. It rides down the block chain in a block's aux data under the key "metadata", so its serialised
// form is a persisted format shared by every writer and reader:
//
//   tuple (fixed elements):
//     0  u64 element     18446744073709551615 (all bits set), never read
//     1  byte range      exactly 24 bytes: blockSize, createTime, updateTime, each u64 little-endian
//     2  u64 element     fileSize
//     3  sub-tuple       the tiering value: one u64 element, the last access day
//
// Older forms have two elements (fileSize = blockSize, no tiering data) or three (no tiering data);
// elements after the fourth are ignored. `truncate` lives only in memory and is never serialised: a
// truncating operation refuses to serialise (AssertionFailedException "Assertion failed.").
//
// A plain value; copied freely between actors.

#include <cstdint>
#include <ostream>
#include <string>

#include "Metadata/StorageTiering/TieringData.h"

struct FileMetadataOperation
{
    uint64_t updateTime = 0;
    uint64_t createTime = 0;
    // End offset in bytes of the data the operation writes (for a truncation: the new size).
    uint64_t blockSize = 0;
    // File size in bytes after the operation.
    uint64_t fileSize = 0;
    StorageTiering::TieringData tieringData;
    bool truncate = false;

    // Both times the current system time in nanoseconds (one reading), sizes 0, no tiering data.
    static FileMetadataOperation BuildNew();
    // Note the argument order: creation time first, update time second.
    static FileMetadataOperation BuildUpdated(uint64_t createTime, uint64_t updateTime, uint64_t blockSize,
                                              uint64_t fileSize, const StorageTiering::TieringData& tieringData);

    std::string Serialize() const;
    // Bytes that are no tuple, or lack element 1, fail in the tuple layer (std::out_of_range "elementIndex
    // too big"); an element 1 that is not a 24-byte range throws KeyValueParseException.
    static FileMetadataOperation Deserialize(const std::string& bytes);

    bool operator==(const FileMetadataOperation& other) const = default;
};

// "FileMetadataOperation(updateTime=U, createTime=C, blockSize=B, fileSize=F, truncate=0|1, " tiering "))"
std::ostream& operator<<(std::ostream& os, const FileMetadataOperation& operation);
