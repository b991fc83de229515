#include "BlockStore/Cache/InvalidationKvHelper.h"

#include "KeyStore/Common/KeyStore.h"

namespace BlockStore
{

namespace
{
constexpr const char* PREFIX = "I";
constexpr uint8_t BY_FILE = 1;
constexpr uint8_t BY_TIME = 2;
const TupleElement MIN(TupleElementMin);
const TupleElement MAX(TupleElementMax);
} // namespace

Tuple InvalidationKvHelper::ByFile::MakeKey(const FileId& file)
{
    return Tuple::Make(PREFIX, BY_FILE, file.ToTupleElement());
}

Tuple InvalidationKvHelper::ByFile::MakeValue(uint64_t modTime)
{
    return Tuple::Make(modTime);
}

KeyRange InvalidationKvHelper::ByFile::MakeRange(const FileId& file)
{
    return KeyRange(MakeKey(file), MakeKey(file));
}

KeyRange InvalidationKvHelper::ByFile::MakeWholeRange()
{
    return KeyRange(Tuple::Make(PREFIX, BY_FILE, MIN), Tuple::Make(PREFIX, BY_FILE, MAX));
}

uint64_t InvalidationKvHelper::ByFile::ParseValue(const ConstTuple& value)
{
    return value.Get(0).ScalarAsUint64();
}

std::pair<FileId, uint64_t> InvalidationKvHelper::ByFile::ParseKeyValue(const ConstTuple& key, const ConstTuple& value)
{
    return {FileId::FromTupleElement(key.Get(2)), ParseValue(value)};
}

Tuple InvalidationKvHelper::ByTime::MakeKey(uint64_t modTime)
{
    return Tuple::Make(PREFIX, BY_TIME, modTime);
}

Tuple InvalidationKvHelper::ByTime::MakeValue(const FileId& file)
{
    return Tuple::Make(file.ToTupleElement());
}

KeyRange InvalidationKvHelper::ByTime::MakeRangeFrom(uint64_t modTime)
{
    return KeyRange(MakeKey(modTime), Tuple::Make(PREFIX, BY_TIME, MAX));
}

KeyRange InvalidationKvHelper::ByTime::MakeWholeRange()
{
    return KeyRange(Tuple::Make(PREFIX, BY_TIME, MIN), Tuple::Make(PREFIX, BY_TIME, MAX));
}

uint64_t InvalidationKvHelper::ByTime::ParseKey(const ConstTuple& key)
{
    return key.Get(2).ScalarAsUint64();
}

FileId InvalidationKvHelper::ByTime::ParseValue(const ConstTuple& value)
{
    return FileId::FromTupleElement(value.Get(0));
}

std::pair<uint64_t, FileId> InvalidationKvHelper::ByTime::ParseKeyValue(const ConstTuple& key, const ConstTuple& value)
{
    return {ParseKey(key), ParseValue(value)};
}

uint64_t InvalidationKvHelper::LoadCount(KeyStore* store)
{
    uint64_t count = 0;
    for (auto it = store->GetIterator(ByFile::MakeWholeRange(), nullptr); it->IsValid(); it->MoveNext())
        ++count;
    return count;
}

} // namespace BlockStore
