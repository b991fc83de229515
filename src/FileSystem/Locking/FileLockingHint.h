#pragma once
// FileLocking::Hint: how contended a file is expected to be when it is locked on open; the locking client
// chooses its lock strategy by it. One byte.

#include <cstdint>

namespace FileLocking
{
enum class Hint : uint8_t
{
    Normal = 0,
    HighContention = 1,
};
} // namespace FileLocking
