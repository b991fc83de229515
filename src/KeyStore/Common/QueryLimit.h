#pragma once
// QueryLimit: the bounds of one tuple query, a plain value the caller fills and the store only reads.
// A query takes entries in order while it holds fewer than maxKeys and their bytes stay within maxSize
// (an entry that reaches maxSize exactly is taken); the rest is reported as truncated, never cut inside an
// entry. The defaults are unlimited.

#include <cstdint>

// Most entries, and most bytes of keys plus values, compared unsigned.
struct QueryLimit
{
    static constexpr uint64_t UNLIMITED_KEYS = UINT64_MAX;
    static constexpr uint64_t UNLIMITED_SIZE = UINT64_MAX;

    uint64_t maxKeys = UNLIMITED_KEYS;
    uint64_t maxSize = UNLIMITED_SIZE;
};
