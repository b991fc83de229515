#include "BlockStore/Cache/LRUEvictionKvHelper.h"

#include "BlockStore/Cache/CacheKv.h"

namespace BlockStore
{

namespace
{
constexpr const char* ME = "ME";
constexpr const char* TRACKED = "S";
constexpr const char* SEQUENCE = "P";
} // namespace

LRUEvictionKvHelper::State LRUEvictionKvHelper::LoadState(KeyStore* store)
{
    State state;
    state.lastUsedSequence = CacheKv::GetRaw(store, Tuple::Make(ME, uint8_t(0)));
    state.lockedCount = CacheKv::GetRaw(store, Tuple::Make(ME, uint8_t(1)));
    state.evictableCount = CacheKv::GetRaw(store, Tuple::Make(ME, uint8_t(2)));
    return state;
}

void LRUEvictionKvHelper::SaveState(KeyStore* store, const State& state)
{
    CacheKv::PutRaw(store, Tuple::Make(ME, uint8_t(0)), state.lastUsedSequence);
    CacheKv::PutRaw(store, Tuple::Make(ME, uint8_t(1)), state.lockedCount);
    CacheKv::PutRaw(store, Tuple::Make(ME, uint8_t(2)), state.evictableCount);
}

void LRUEvictionKvHelper::DeleteState(KeyStore* store)
{
    for (uint8_t index = 0; index < 3; ++index)
        CacheKv::Delete(store, Tuple::Make(ME, index));
}

Tuple LRUEvictionKvHelper::PageKey(uint64_t pageId)
{
    return Tuple::Make(TRACKED, pageId);
}

uint64_t LRUEvictionKvHelper::TrackedPageId(const ConstTuple& key)
{
    return key.Get(1).ScalarAsUint64();
}

Tuple LRUEvictionKvHelper::SequenceKey(uint64_t sequence)
{
    return Tuple::Make(SEQUENCE, sequence);
}

uint64_t LRUEvictionKvHelper::SequenceNumber(const ConstTuple& key)
{
    return key.Get(1).ScalarAsUint64();
}

KeyRange LRUEvictionKvHelper::EvictablePagesBySequence()
{
    return KeyRange(SequenceKey(1), Tuple::Make(SEQUENCE, TupleElement(TupleElementMax)));
}

KeyRange LRUEvictionKvHelper::TrackedPages()
{
    return KeyRange(Tuple::Make(TRACKED, uint32_t(0)), Tuple::Make(TRACKED, TupleElement(TupleElementMax)));
}

} // namespace BlockStore
