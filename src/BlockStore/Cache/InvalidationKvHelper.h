#pragma once
// The records of pending invalidations, each kept twice, naming each other:
//
//   ("I", u8 1, file)      (u64 modification time)   by file
//   ("I", u8 2, u64 time)  (file)                    by time, oldest first
//
// Stateless.

#include <cstdint>
#include <utility>

#include "Common/FileId/FileId.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyRange.h"

class KeyStore;

namespace BlockStore
{

class InvalidationKvHelper
{
public:
    struct ByFile
    {
        static Tuple MakeKey(const FileId& file);
        static Tuple MakeValue(uint64_t modTime);
        static KeyRange MakeRange(const FileId& file);
        static KeyRange MakeWholeRange();
        static uint64_t ParseValue(const ConstTuple& value);
        static std::pair<FileId, uint64_t> ParseKeyValue(const ConstTuple& key, const ConstTuple& value);
    };

    struct ByTime
    {
        static Tuple MakeKey(uint64_t modTime);
        static Tuple MakeValue(const FileId& file);
        static KeyRange MakeRangeFrom(uint64_t modTime);
        static KeyRange MakeWholeRange();
        static uint64_t ParseKey(const ConstTuple& key);
        static FileId ParseValue(const ConstTuple& value);
        static std::pair<uint64_t, FileId> ParseKeyValue(const ConstTuple& key, const ConstTuple& value);
    };

    // The number of pending invalidations (the "I"/1 entries).
    static uint64_t LoadCount(KeyStore* store);
};

} // namespace BlockStore
