#pragma once

#include <cstdint>

// The limits of one tuple query: most entries, and most bytes of keys plus values, compared unsigned.
struct QueryLimit
{
    static constexpr uint64_t UNLIMITED_KEYS = UINT64_MAX;
    static constexpr uint64_t UNLIMITED_SIZE = UINT64_MAX;

    uint64_t maxKeys = UNLIMITED_KEYS;
    uint64_t maxSize = UNLIMITED_SIZE;
};
