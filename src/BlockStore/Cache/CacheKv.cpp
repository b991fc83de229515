#include "BlockStore/Cache/CacheKv.h"

#include <typeinfo>

#include "Common/Buffers/MutableBuffer.h"
#include "KeyStore/Common/KeyStore.h"

namespace BlockStore
{

Tuple GetTuple(KeyStore* store, const ConstTuple& key)
{
    MutableBuffer value;
    const MemRange got = store->Get(key.ToMemRange(), &value, nullptr);
    return Tuple(ConstTuple(got));
}

namespace CacheKv
{

uint64_t ParseRaw(MemRange value)
{
    if (value.Size() < 8)
        throw std::bad_cast();
    uint64_t result = 0;
    for (size_t i = 0; i < 8; ++i)
        result |= static_cast<uint64_t>(static_cast<uint8_t>(value.Data()[i])) << (8 * i);
    return result;
}

uint64_t GetRaw(KeyStore* store, const ConstTuple& key)
{
    MutableBuffer value;
    return ParseRaw(store->Get(key.ToMemRange(), &value, nullptr));
}

void PutRaw(KeyStore* store, const ConstTuple& key, uint64_t value)
{
    char bytes[8];
    for (size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    store->Put(key.ToMemRange(), MemRange(bytes, 8));
}

void Put(KeyStore* store, const ConstTuple& key, const ConstTuple& value)
{
    store->Put(key.ToMemRange(), value.ToMemRange());
}

void Delete(KeyStore* store, const ConstTuple& key)
{
    store->Delete(key.ToMemRange());
}

bool Exists(KeyStore* store, const ConstTuple& key)
{
    return store->Exists(key.ToMemRange(), nullptr);
}

} // namespace CacheKv

} // namespace BlockStore
