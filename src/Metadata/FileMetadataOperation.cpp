#include "Metadata/FileMetadataOperation.h"

#include <cstring>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Time/TimeUnits.h"
#include "Common/Tuple/Tuple.h"

namespace
{
constexpr uint64_t SERIALIZED_MARKER = 0xFFFFFFFFFFFFFFFFull;
constexpr size_t TIMES_SIZE = 24;

// The tiering value as the metadata records keep it: a one-element tuple of the u64 last access day.
Tuple MakeTieringValue(const StorageTiering::TieringData& data)
{
    return Tuple::Make(data.lastAccessDay);
}

StorageTiering::TieringData ParseTieringValue(const ConstTuple& value)
{
    return StorageTiering::TieringData{value.Get(0).ScalarAsUint64()};
}
} // namespace

FileMetadataOperation FileMetadataOperation::BuildNew()
{
    const uint64_t now = static_cast<uint64_t>(Time::Nanos::SystemNow());
    FileMetadataOperation operation;
    operation.updateTime = now;
    operation.createTime = now;
    return operation;
}

FileMetadataOperation FileMetadataOperation::BuildUpdated(uint64_t createTime, uint64_t updateTime, uint64_t blockSize,
                                                          uint64_t fileSize,
                                                          const StorageTiering::TieringData& tieringData)
{
    FileMetadataOperation operation;
    operation.updateTime = updateTime;
    operation.createTime = createTime;
    operation.blockSize = blockSize;
    operation.fileSize = fileSize;
    operation.tieringData = tieringData;
    return operation;
}

std::string FileMetadataOperation::Serialize() const
{
    VELOR_ASSERT(!truncate);
    char times[TIMES_SIZE];
    TupleBytes::Store64(times, blockSize);
    TupleBytes::Store64(times + 8, createTime);
    TupleBytes::Store64(times + 16, updateTime);
    const Tuple tiering = MakeTieringValue(tieringData);
    const Tuple tuple = Tuple::Make(SERIALIZED_MARKER, MemRange(times, TIMES_SIZE), fileSize, ConstTuple(tiering));
    return tuple.ToString();
}

FileMetadataOperation FileMetadataOperation::Deserialize(const std::string& bytes)
{
    const ConstTuple tuple(bytes);
    const size_t count = tuple.ElementCount();
    const TupleElement times = tuple.Get(1);
    if (times.GetType() != TupleElementType::MemRange || times.GetLength() != TIMES_SIZE)
        VELOR_THROW(KeyValueParseException(), "FileMetadataOperation times", times.GetLength());
    FileMetadataOperation operation;
    operation.blockSize = TupleBytes::Load64(times.GetPointer());
    operation.createTime = TupleBytes::Load64(times.GetPointer() + 8);
    operation.updateTime = TupleBytes::Load64(times.GetPointer() + 16);
    operation.fileSize = count > 2 ? tuple.Get(2).ScalarAsUint64() : operation.blockSize;
    if (count > 3)
        operation.tieringData = ParseTieringValue(tuple.Get(3).AsTuple());
    return operation;
}

std::ostream& operator<<(std::ostream& os, const FileMetadataOperation& operation)
{
    return os << "FileMetadataOperation(updateTime=" << operation.updateTime << ", createTime=" << operation.createTime
              << ", blockSize=" << operation.blockSize << ", fileSize=" << operation.fileSize
              << ", truncate=" << operation.truncate << ", " << operation.tieringData << "))";
}
