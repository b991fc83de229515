#pragma once
// Lock types of the key-range locking service. On the wire a type is sent plus one: "NIL",
// "CONCURRENT_READ", "CONCURRENT_WRITE", "PROTECTED_READ", "PROTECTED_WRITE", "EXCLUSIVE".

#include <cstdint>

namespace KeyRangeLocking
{
enum class LockType : uint8_t
{
    Nil = 0,
    ConcurrentRead = 1,
    ConcurrentWrite = 2,
    ProtectedRead = 3,
    ProtectedWrite = 4,
    Exclusive = 5,
};
} // namespace KeyRangeLocking
