#pragma once
// Integrity-check records: the reason handed to a store's corruption handler, and progress reporting of
// a full check.

#include <cstdint>
#include <functional>
#include <string>

enum class KeyStoreCorruptionError : int
{
    InvalidChecksum = 0,
    MissingChecksum = 1,
    CorruptedChecksumKey = 2,
    LowLevelError = 3,
};

// The name of the reason; the empty string for any other value.
std::string to_string(const KeyStoreCorruptionError& error);

using KeyStoreCorruptionHandler = std::function<void(KeyStoreCorruptionError, const std::string&)>;

// The checker calls `callback` with 0 before the first item, with the running count whenever it is a
// multiple of `step`, and with the final count at the end. `step` is at least 1.
struct IntegrityCheckProgress
{
    IntegrityCheckProgress(std::function<void(uint64_t)> cb, uint64_t reportStep)
        : callback(std::move(cb)), step(reportStep)
    {
    }

    // A step that makes a check over `entries` items report about 200 times.
    static uint64_t StepForEntries(uint64_t entries)
    {
        const uint64_t step = entries / 200;
        return step <= 1 ? 1 : step;
    }

    std::function<void(uint64_t)> callback;
    uint64_t step;
};
