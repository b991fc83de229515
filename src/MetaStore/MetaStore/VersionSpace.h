#pragma once
// The version space of the metadata store: key states, the per-node time records, and the filters that
// hide tombstones.
//
//   time record of node N   key   [VerModTime|21](N as u32)
//                           value (Version): the reserved time, or the exact time after a clean shut-down
//   tombstone of App key K  key K; value with key state 1, the deleting commit's mod time and, for a local
//                           deletion, the application value K held before
//
// A value without a key state is live. IsLiveKey: partition at most 20 and state 0. FetchFilter(V): keeps
// every entry of a partition above 20 and every live entry; a deleted entry only when V < its sync time
// (node id first, then counter), so deletions travel only when they are newer than the requester.

#include <cstdint>
#include <memory>

#include "Common/BasicTypes/Version.h"
#include "MetaStore/Common/BoxedKeyValue.h"
#include "MetaStore/MetaStore/FilteredIterator.h"

namespace VersionSpace
{
namespace KeyHelper
{
uint8_t GetState(const ConstBoxedValue& value);
inline bool IsLiveState(const ConstBoxedValue& value)
{
    return GetState(value) == ConstBoxedValue::LIVE;
}
inline bool IsDeletedState(const ConstBoxedValue& value)
{
    return GetState(value) == ConstBoxedValue::DELETED;
}
Version GetSyncTime(const ConstBoxedKey& key, const ConstBoxedValue& value);
Version GetModTime(const ConstBoxedValue& value);
BoxedKey MakeTimeKey(NodeId node);
BoxedValue MakeTimeValue(const Version& time);
Version ReadTimeValue(const ConstBoxedValue& value);
} // namespace KeyHelper

bool IsLiveKey(const ConstBoxedKey& key, const ConstBoxedValue& value);

class FetchFilter
{
public:
    explicit FetchFilter(const Version& version) : m_version(version) {}
    bool operator()(const StageIterator& entry) const;

private:
    Version m_version;
};

class StageFetchIterator : public FilteredIterator
{
public:
    StageFetchIterator(std::unique_ptr<StageIterator> lower, const Version& version)
        : FilteredIterator(std::move(lower), FetchFilter(version))
    {
    }
};

std::unique_ptr<StageIterator> MakeLiveIterator(std::unique_ptr<StageIterator> lower);
std::unique_ptr<StageReverseIterator> MakeLiveReverseIterator(std::unique_ptr<StageReverseIterator> lower);
} // namespace VersionSpace
