#pragma once
// KeyStoreOperation: the kind of one staged write in a write batch. The last operation staged for a key
// is the one a commit applies.

#include <cstdint>

enum class KeyStoreOperation : uint8_t
{
    Put = 1,
    Delete = 2,
};
