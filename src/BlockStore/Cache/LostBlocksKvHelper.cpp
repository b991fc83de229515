#include "BlockStore/Cache/LostBlocksKvHelper.h"

#include <set>
#include <stdexcept>

#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "Common/Buffers/MutableBuffer.h"
#include "KeyStore/Common/KeyStore.h"

namespace BlockStore
{

namespace
{
constexpr const char* LOST = "L";

Tuple Key(const FileId& file, uint32_t block)
{
    return Tuple::Make(LOST, file.ToTupleElement(), block);
}

KeyRange RangeOf(const FileId& file, const Interval<uint32_t>& blocks)
{
    // Both ends are in the range; an empty interval ends below its beginning.
    if (blocks.IsEmpty())
        return KeyRange(Key(file, blocks.begin),
                        Tuple::Make(LOST, file.ToTupleElement(), TupleElement(TupleElementMin)));
    return KeyRange(Key(file, blocks.begin), Key(file, blocks.end - 1));
}
KeyRange AllMarks()
{
    return KeyRange(Tuple::Make(LOST, TupleElement(TupleElementMin)), Tuple::Make(LOST, TupleElement(TupleElementMax)));
}
} // namespace

std::vector<LostBlocksKvHelper::LostBlock> LostBlocksKvHelper::LostByReset(KeyStore* store)
{
    std::set<LostBlock> blocks;
    for (auto it = store->GetIterator(AllMarks(), nullptr); it->IsValid(); it->MoveNext())
    {
        const ConstTuple key(it->GetKey());
        blocks.insert({FileId::FromTupleElement(key.Get(1)), static_cast<uint32_t>(key.Get(2).ScalarAsUint64())});
    }
    for (auto it = store->GetIterator(MapperKvHelper::Dirty::RangeByPage(), nullptr); it->IsValid(); it->MoveNext())
    {
        const uint64_t pageId = MapperKvHelper::Dirty::PageId(ConstTuple(it->GetKey()));
        const Tuple key = MapperKvHelper::PhysicalLayout::MakeKey(pageId);
        MutableBuffer value;
        MemRange got;
        try
        {
            got = store->Get(key.ToMemRange(), &value, nullptr);
        }
        catch (const std::out_of_range&)
        {
            continue; // a dirty mark without its page record: nothing to name
        }
        const PageDescriptor page = MapperKvHelper::PhysicalLayout::ParseKeyValue(key, ConstTuple(got));
        if (page.objectId.IsLive() && page.blockId != PageDescriptor::UNSET_BLOCK)
            blocks.insert({page.objectId.fileId, page.blockId});
    }
    return {blocks.begin(), blocks.end()};
}

void LostBlocksKvHelper::Add(KeyStore* store, const std::vector<LostBlock>& blocks)
{
    for (const auto& [file, block] : blocks)
        CacheKv::Put(store, Key(file, block), Tuple());
}

uint64_t LostBlocksKvHelper::Remove(KeyStore* store, const FileId& file, const Interval<uint32_t>& blocks)
{
    std::vector<Tuple> keys;
    for (auto it = store->GetIterator(RangeOf(file, blocks), nullptr); it->IsValid(); it->MoveNext())
        keys.emplace_back(ConstTuple(it->GetKey()));
    for (const Tuple& key : keys)
        CacheKv::Delete(store, key);
    return keys.size();
}

std::optional<uint32_t> LostBlocksKvHelper::FirstIn(KeyStore* store, const FileId& file,
                                                    const Interval<uint32_t>& blocks)
{
    auto it = store->GetIterator(RangeOf(file, blocks), nullptr);
    if (!it->IsValid())
        return std::nullopt;
    return static_cast<uint32_t>(ConstTuple(it->GetKey()).Get(2).ScalarAsUint64());
}

uint64_t LostBlocksKvHelper::Count(KeyStore* store)
{
    uint64_t count = 0;
    for (auto it = store->GetIterator(AllMarks(), nullptr); it->IsValid(); it->MoveNext())
        ++count;
    return count;
}

} // namespace BlockStore
