#pragma once
// Randomness straight from the operating system (getrandom(2)), for seeds and identifiers.
//
// Unlike reading "/dev/urandom", this needs no file descriptor and works where /dev is not mounted.
// It blocks only until the kernel's pool has been initialised once after boot. A failure of the system
// call throws IoException; it never returns fewer bytes than asked for.
//
// Thread-safe.

#include <cstddef>
#include <cstdint>

void FillOsRandom(void* data, size_t size);

template <class T> T OsRandom()
{
    T value;
    FillOsRandom(&value, sizeof(value));
    return value;
}
