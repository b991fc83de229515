#pragma once
// Statistics records (key space 4) and user activity records (key space 15).
//
//   volmark statistics  (4, 2, u32 n [, u8 base pointer type])  n: 1 size, 2 entries, 3 used storage,
//                                                               4 external file count, 5 external file size
//   IO statistics       key stack 2+: (4, 1, u32 node, u8 type [, u8 sub-type])
//                       key stack 1:  (4, 1, u8 type, u32 node)
//                       (below key stack 3 only the low 16 bits of the node id are kept)
//   user activity       (15, string, string, u32 node) -> u64 milliseconds; fixed below V4, adaptive from V4
//
// Values are one u64 in the basic value codec of the key stack. Statistics keys are integers only, so both
// encodings give the same bytes. The Is... tests answer false for keys of other shapes.

#include <memory>
#include <optional>
#include <string>

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/TupleRange.h"
#include "Metadata/KvHelpers/BasicTypesKvHelper.h"

class StatsKvHelperBase
{
public:
    static constexpr uint8_t KeySpace = 4;
    static constexpr uint8_t IOStatsSubSpace = 1;
    static constexpr uint8_t FsStatsSubSpace = 2;
    enum FsStat : uint32_t
    {
        FsSize = 1,
        FsEntries = 2,
        UsedStorage = 3,
        ExternalFileCount = 4,
        ExternalFileSize = 5,
    };

    virtual ~StatsKvHelperBase() = default;
    virtual Tuple CreateIOStatsKey(NodeId node, uint8_t type, std::optional<uint8_t> subType) const = 0;
    virtual uint8_t GetIOStatsType(const ConstTuple& key) const = 0;
    virtual std::optional<uint8_t> GetIOStatsSubType(const ConstTuple& key) const = 0;
    virtual Tuple CreateIOStatsValue(uint64_t value) const = 0;
    virtual Tuple CreateFsSizeValue(uint64_t value) const = 0;
    virtual Tuple CreateFsEntriesValue(uint64_t value) const = 0;
    virtual Tuple CreateUsedStorageValue(uint64_t value) const = 0;
    virtual Tuple CreateExternalFileSizeValue(uint64_t value) const = 0;
    virtual Tuple CreateExternalFileCountValue(uint64_t value) const = 0;
    virtual Tuple CreateExternalFileLinkRequestsCountValue(uint64_t value) const = 0;
    virtual uint64_t GetIOStatValue(const ConstTuple& value) const = 0;
    virtual uint64_t GetFsStatValue(const ConstTuple& value) const = 0;
    virtual Tuple CreateAccessSizeByDateValue(uint64_t size) const = 0;
    virtual uint64_t GetAccessDate(const ConstTuple& key) const = 0;
    virtual uint64_t GetAccessSize(const ConstTuple& value) const = 0;

    // StatsKvHelperV3 for KeyStackV1, else StatsKvHelper (which refuses key stacks below 2).
    static std::unique_ptr<StatsKvHelperBase> CreateHelper(KeyStackVersion keyStack);

    static Tuple CreateFsSizeKey();
    static Tuple CreateFsEntriesKey();
    static Tuple CreateUsedStorageKey();
    static Tuple CreateExternalFileCountKey(std::optional<uint8_t> basePointerType = std::nullopt);
    static Tuple CreateExternalFileSizeKey(std::optional<uint8_t> basePointerType = std::nullopt);
    // Trailing elements are ignored.
    static bool IsFsSizeKey(const ConstTuple& key);
    static bool IsFsEntriesKey(const ConstTuple& key);
    static bool IsUsedStorageKey(const ConstTuple& key);
    // Exactly three elements: a key with a base pointer type is not the total.
    static bool IsExternalFileCountKey(const ConstTuple& key);
    static bool IsExternalFileSizeKey(const ConstTuple& key);
    static TupleRange GetIOStatsRange();
    static TupleRange GetFsStatsRange();
};

class StatsKvHelper : public StatsKvHelperBase
{
public:
    // AssertionFailedException "Provided KeyStackVersion: [n] must be >= KeyStackV2" below key stack 2.
    explicit StatsKvHelper(KeyStackVersion keyStack);

    Tuple CreateIOStatsKey(NodeId node, uint8_t type, std::optional<uint8_t> subType) const override;
    uint8_t GetIOStatsType(const ConstTuple& key) const override;
    std::optional<uint8_t> GetIOStatsSubType(const ConstTuple& key) const override;
    Tuple CreateIOStatsValue(uint64_t value) const override { return Value(value); }
    Tuple CreateFsSizeValue(uint64_t value) const override { return Value(value); }
    Tuple CreateFsEntriesValue(uint64_t value) const override { return Value(value); }
    Tuple CreateUsedStorageValue(uint64_t value) const override { return Value(value); }
    Tuple CreateExternalFileSizeValue(uint64_t value) const override { return Value(value); }
    Tuple CreateExternalFileCountValue(uint64_t value) const override { return Value(value); }
    Tuple CreateExternalFileLinkRequestsCountValue(uint64_t value) const override { return Value(value); }
    uint64_t GetIOStatValue(const ConstTuple& value) const override;
    uint64_t GetFsStatValue(const ConstTuple& value) const override { return GetIOStatValue(value); }
    Tuple CreateAccessSizeByDateValue(uint64_t size) const override { return Value(size); }
    uint64_t GetAccessDate(const ConstTuple& key) const override;
    uint64_t GetAccessSize(const ConstTuple& value) const override { return GetIOStatValue(value); }

private:
    Tuple Value(uint64_t value) const { return m_values.CreateValue(static_cast<unsigned long long>(value)); }

    KeyStackVersion m_keyStack;
    BasicTypesKvHelper m_values;
};

class StatsKvHelperV3 : public StatsKvHelperBase
{
public:
    // NotImplementedException "IO stats subtypes are not implemented for V3 volmarks" with a sub-type.
    Tuple CreateIOStatsKey(NodeId node, uint8_t type, std::optional<uint8_t> subType) const override;
    uint8_t GetIOStatsType(const ConstTuple& key) const override;
    std::optional<uint8_t> GetIOStatsSubType(const ConstTuple&) const override { return std::nullopt; }
    Tuple CreateIOStatsValue(uint64_t value) const override { return Value(value); }
    Tuple CreateFsSizeValue(uint64_t value) const override { return Value(value); }
    Tuple CreateFsEntriesValue(uint64_t value) const override { return Value(value); }
    Tuple CreateUsedStorageValue(uint64_t value) const override { return Value(value); }
    Tuple CreateExternalFileSizeValue(uint64_t value) const override { return Value(value); }
    Tuple CreateExternalFileCountValue(uint64_t value) const override { return Value(value); }
    Tuple CreateExternalFileLinkRequestsCountValue(uint64_t value) const override { return Value(value); }
    uint64_t GetIOStatValue(const ConstTuple& value) const override;
    uint64_t GetFsStatValue(const ConstTuple& value) const override { return GetIOStatValue(value); }
    // The three throw NotImplementedException "AccessSizeByDate is not implemented for V3".
    Tuple CreateAccessSizeByDateValue(uint64_t size) const override;
    uint64_t GetAccessDate(const ConstTuple& key) const override;
    uint64_t GetAccessSize(const ConstTuple& value) const override;

private:
    Tuple Value(uint64_t value) const { return m_values.CreateValue(static_cast<unsigned long long>(value)); }

    BasicTypesKvHelperV3 m_values;
};

class UserActivityKvHelper
{
public:
    static constexpr uint8_t KeySpace = 15;
    static Tuple MakeKey(VolmarkVersion version, const std::string& first, const std::string& second, NodeId node);
    static Tuple MakeValue(uint64_t millis);
    static TupleRange GetRange();
};
