#pragma once
// The small reads and writes the bookkeeping helpers share: raw 8-byte little-endian integers and tuple
// values.

#include <cstdint>

#include "Common/Tuple/Tuple.h"

class KeyStore;

namespace BlockStore
{

// The value of `key` as a tuple; the store's not-found error when it is missing.
Tuple GetTuple(KeyStore* store, const ConstTuple& key);

namespace CacheKv
{
// Reads a raw 8-byte value; std::bad_cast when it is shorter than 8 bytes.
uint64_t GetRaw(KeyStore* store, const ConstTuple& key);
void PutRaw(KeyStore* store, const ConstTuple& key, uint64_t value);
uint64_t ParseRaw(MemRange value);
void Put(KeyStore* store, const ConstTuple& key, const ConstTuple& value);
void Delete(KeyStore* store, const ConstTuple& key);
bool Exists(KeyStore* store, const ConstTuple& key);
} // namespace CacheKv

} // namespace BlockStore
