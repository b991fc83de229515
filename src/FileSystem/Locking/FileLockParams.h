#pragma once
// The arguments of byte-range locking through the file system: the range to lock on an open file, and
// the range (or every range) to release. Plain values.

#include <cstdint>
#include <optional>

#include "Common/FileSystem/FileHandle.h"
#include "KeyRangeLocking/LockType.h"

struct LockFileParams
{
    FileHandle handle;
    uint64_t offset = 0;
    uint64_t length = 0;
    bool nonBlocking = false;
    KeyRangeLocking::LockType lockType = KeyRangeLocking::LockType::Nil;
};

struct UnlockFileParams
{
    struct ByteRange
    {
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    FileHandle handle;
    std::optional<ByteRange> range; // none: every byte range held through the handle
};
