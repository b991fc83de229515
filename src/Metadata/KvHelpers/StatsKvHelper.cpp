#include "Metadata/KvHelpers/StatsKvHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/KvHelpers/KvReader.h"

namespace
{
constexpr auto F = Tuple::Fixed;

// Below key stack 3 node ids are 16 bits wide.
uint32_t NodeBits(NodeId node, KeyStackVersion keyStack)
{
    return keyStack >= KeyStackV3 ? node.value : (node.value & 0xFFFFu);
}

bool IsFsKey(const ConstTuple& key, uint32_t stat, bool exact)
{
    const size_t count = KvShape::CountElements(key);
    if (count == SIZE_MAX || count < 3 || (exact && count != 3))
        return false;
    if (!KvShape::IsU8(key, 0, StatsKvHelperBase::KeySpace) ||
        !KvShape::IsU8(key, 1, StatsKvHelperBase::FsStatsSubSpace))
        return false;
    const TupleElement e = key.Get(2);
    return e.GetType() == TupleElementType::UInt32 && e.GetScalar() == stat;
}

Tuple FsKey(uint32_t stat, std::optional<uint8_t> type = std::nullopt)
{
    if (type)
        return Tuple::Make<F>(StatsKvHelperBase::KeySpace, StatsKvHelperBase::FsStatsSubSpace, stat, *type);
    return Tuple::Make<F>(StatsKvHelperBase::KeySpace, StatsKvHelperBase::FsStatsSubSpace, stat);
}

[[noreturn]] void ThrowAccessSize()
{
    VELOR_THROW(NotImplementedException("AccessSizeByDate is not implemented for V3"));
}
} // namespace

std::unique_ptr<StatsKvHelperBase> StatsKvHelperBase::CreateHelper(KeyStackVersion keyStack)
{
    if (keyStack == KeyStackV1)
        return std::make_unique<StatsKvHelperV3>();
    return std::make_unique<StatsKvHelper>(keyStack);
}

Tuple StatsKvHelperBase::CreateFsSizeKey()
{
    return FsKey(FsSize);
}
Tuple StatsKvHelperBase::CreateFsEntriesKey()
{
    return FsKey(FsEntries);
}
Tuple StatsKvHelperBase::CreateUsedStorageKey()
{
    return FsKey(UsedStorage);
}
Tuple StatsKvHelperBase::CreateExternalFileCountKey(std::optional<uint8_t> type)
{
    return FsKey(ExternalFileCount, type);
}
Tuple StatsKvHelperBase::CreateExternalFileSizeKey(std::optional<uint8_t> type)
{
    return FsKey(ExternalFileSize, type);
}
bool StatsKvHelperBase::IsFsSizeKey(const ConstTuple& key)
{
    return IsFsKey(key, FsSize, false);
}
bool StatsKvHelperBase::IsFsEntriesKey(const ConstTuple& key)
{
    return IsFsKey(key, FsEntries, false);
}
bool StatsKvHelperBase::IsUsedStorageKey(const ConstTuple& key)
{
    return IsFsKey(key, UsedStorage, false);
}
bool StatsKvHelperBase::IsExternalFileCountKey(const ConstTuple& key)
{
    return IsFsKey(key, ExternalFileCount, true);
}
bool StatsKvHelperBase::IsExternalFileSizeKey(const ConstTuple& key)
{
    return IsFsKey(key, ExternalFileSize, true);
}
TupleRange StatsKvHelperBase::GetIOStatsRange()
{
    return TupleRange::MakeEntireRange(Tuple::Make<F>(KeySpace, IOStatsSubSpace));
}
TupleRange StatsKvHelperBase::GetFsStatsRange()
{
    return TupleRange::MakeEntireRange(Tuple::Make<F>(KeySpace, FsStatsSubSpace));
}

StatsKvHelper::StatsKvHelper(KeyStackVersion keyStack) : m_keyStack(keyStack)
{
    if (keyStack < KeyStackV2)
        VELOR_THROW(AssertionFailedException("Provided KeyStackVersion: [" + std::to_string(keyStack) +
                                             "] must be >= KeyStackV2"));
}

Tuple StatsKvHelper::CreateIOStatsKey(NodeId node, uint8_t type, std::optional<uint8_t> subType) const
{
    const uint32_t id = NodeBits(node, m_keyStack);
    if (subType)
        return Tuple::Make<F>(KeySpace, IOStatsSubSpace, id, type, *subType);
    return Tuple::Make<F>(KeySpace, IOStatsSubSpace, id, type);
}

uint8_t StatsKvHelper::GetIOStatsType(const ConstTuple& key) const
{
    return KvReader(key, "StatsKvHelper::GetIOStatsType").U8(3);
}

std::optional<uint8_t> StatsKvHelper::GetIOStatsSubType(const ConstTuple& key) const
{
    KvReader reader(key, "StatsKvHelper::GetIOStatsSubType");
    reader.RequireAtLeast(4, "key.ElementCount() < 4");
    if (reader.Count() == 4)
        return std::nullopt;
    return reader.U8(4);
}

uint64_t StatsKvHelper::GetIOStatValue(const ConstTuple& value) const
{
    unsigned long long number = 0;
    m_values.ParseValue(value, &number);
    return number;
}

uint64_t StatsKvHelper::GetAccessDate(const ConstTuple& key) const
{
    return KvReader(key, "StatsKvHelper::GetAccessDate").U64(2);
}

Tuple StatsKvHelperV3::CreateIOStatsKey(NodeId node, uint8_t type, std::optional<uint8_t> subType) const
{
    if (subType)
        VELOR_THROW(NotImplementedException("IO stats subtypes are not implemented for V3 volmarks"));
    return Tuple::Make<F>(KeySpace, IOStatsSubSpace, type, NodeBits(node, KeyStackV1));
}

uint8_t StatsKvHelperV3::GetIOStatsType(const ConstTuple& key) const
{
    return KvReader(key, "StatsKvHelperV3::GetIOStatsType").U8(2);
}

uint64_t StatsKvHelperV3::GetIOStatValue(const ConstTuple& value) const
{
    unsigned long long number = 0;
    m_values.ParseValue(value, &number);
    return number;
}

Tuple StatsKvHelperV3::CreateAccessSizeByDateValue(uint64_t) const
{
    ThrowAccessSize();
}
uint64_t StatsKvHelperV3::GetAccessDate(const ConstTuple&) const
{
    ThrowAccessSize();
}
uint64_t StatsKvHelperV3::GetAccessSize(const ConstTuple&) const
{
    ThrowAccessSize();
}

Tuple UserActivityKvHelper::MakeKey(VolmarkVersion version, const std::string& first, const std::string& second,
                                    NodeId node)
{
    if (version < VolmarkV4)
        return Tuple::Make<F>(KeySpace, first, second, uint32_t(node.value));
    return Tuple::Make<Tuple::Adaptive>(KeySpace, first, second, uint32_t(node.value));
}

Tuple UserActivityKvHelper::MakeValue(uint64_t millis)
{
    return Tuple::Make<F>(millis);
}

TupleRange UserActivityKvHelper::GetRange()
{
    return TupleRange(Tuple::Make<F>(KeySpace, TupleElementMin), Tuple::Make<F>(KeySpace, TupleElementMax));
}
