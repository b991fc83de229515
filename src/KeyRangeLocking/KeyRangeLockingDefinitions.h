#pragma once
// Tunables of the key-range locking proxy and of the takers of key-range locks, in one place.

#include <chrono>
#include <cstdint>

namespace KeyRangeLocking
{
// The local proxy actor and the hub actor it talks to.
inline constexpr const char* KEY_RANGE_LOCKING_PROXY_NAME = "KeyRangeLockingProxy";
inline constexpr const char* KEY_RANGE_LOCKING_SERVICE_NAME = "KeyRangeLockingService";

// The period of the proxy's time-out check.
constexpr std::chrono::milliseconds TIMEOUT_CHECK_PERIOD{1000};
// The time-out of a request whose LockParams::timeout is 0, and of every other request.
constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{30000};
// The pause between two attempts of a lock request that was not granted.
constexpr std::chrono::milliseconds LOCK_RETRY_PAUSE{50};

// How long the configuration manager, the SDK's data stores and the snapshot schedule keep asking for
// their lock (LockParams::waitTime) and how long the hub keeps it for them (LockRangeParams::retentionTime).
constexpr std::chrono::seconds LOCK_WAIT_TIME{30};
constexpr std::chrono::seconds LOCK_RETENTION_TIME{60};

} // namespace KeyRangeLocking
