#pragma once
// Tunables of the clients of the key-range locking service, in one place.

#include <cstdint>

namespace KeyRangeLocking
{

// How long a lock request keeps asking while the hub refuses it (LockParams::retryWindowSeconds).
constexpr uint32_t LOCK_RETRY_WINDOW_SECONDS = 30;

// How long a granted lock holds on the hub unless it is released first (LockRangeParams::durationSeconds).
constexpr uint32_t LOCK_DURATION_SECONDS = 60;

} // namespace KeyRangeLocking
