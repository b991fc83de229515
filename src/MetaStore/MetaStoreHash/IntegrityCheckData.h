#pragma once
// The figures of the hash stage: entries hashed by full recalculations since it was built, the duration of
// the last recalculation (ms, 0 when none ran), updates folded in by commits, and the checksum the last
// recalculation found (zero when none ran).

#include <cstdint>

#include "Common/Checksum/Md5Checksum.h"

struct IntegrityCheckData
{
    uint64_t checkedKeys = 0;
    int64_t durationMs = 0;
    uint64_t hashedUpdates = 0;
    Md5Digest checksum{};
};
