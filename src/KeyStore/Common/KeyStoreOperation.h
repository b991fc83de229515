#pragma once

#include <cstdint>

// The kind of one recorded write.
enum class KeyStoreOperation : uint8_t
{
    Put = 1,
    Delete = 2,
};
