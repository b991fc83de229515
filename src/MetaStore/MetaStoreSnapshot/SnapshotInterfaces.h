#pragma once
// The snapshot faces of a metadata store as far as the store forwards them: the snapshot stage serves
// them; the client stack without a snapshot manager answers "This operation is not implemented.".
// SnapshotInfo describes one snapshot (its id first); lists of them are sorted by ascending id.
// SnapshotObservable::SnapshotEntry is what observers are told: the description and whether the
// snapshot's data are fully synchronised on this node.
//
// MetaStoreSnapshot::Params: the stage form of the snapshot parameters, a batch count (0: the stage's
// default of 512) and the filter that decides which stored entries belong to a snapshot.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/VersionVector.h"
#include "Common/Utils/Event.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleIterator.h"

class ConstBoxedKey;
class ConstBoxedValue;

enum class SnapshotState : uint8_t
{
    Invalid = 0,
    Valid = 1,
    Deleting = 2,
    Deleted = 3,
};

struct SnapshotInfo
{
    uint32_t id = 0;
    SnapshotState state = SnapshotState::Invalid;
    std::string name;
    VersionVector versions;
    uint64_t creationTime = 0; // nanoseconds
};

struct SnapshotStats
{
    uint64_t snapshots = 0;
};

class SnapshotManagerBase
{
public:
    virtual ~SnapshotManagerBase() = default;
    virtual std::vector<SnapshotInfo> CreateSnapshot(const std::string& name) = 0;
    virtual std::vector<SnapshotInfo> CreateScheduledSnapshot(const std::string& name, const Uuid& schedule) = 0;
    virtual std::vector<SnapshotInfo> DeleteSnapshot(uint32_t id) = 0;
    virtual std::vector<SnapshotInfo> ListSnapshots() = 0;
    virtual SnapshotStats GetSnapshotStats() const = 0;
};

class SnapshotCleanup
{
public:
    virtual ~SnapshotCleanup() = default;
    virtual void RemoveStaleSnapshots() = 0;
};

class SnapshotInternals
{
public:
    virtual ~SnapshotInternals() = default;
    virtual std::unique_ptr<TupleIterator> GetPhysicalSnapshotIterator(const KeyRangeQuery& query) const = 0;
};

class SnapshotObservable
{
public:
    struct SnapshotEntry : SnapshotInfo
    {
        bool synced = false;
    };
    using Handler = std::shared_ptr<EventHandlerBase<SnapshotEntry>>;

    virtual ~SnapshotObservable() = default;
    virtual std::vector<SnapshotEntry> RegisterSnapshotObserver(const Handler& handler) = 0;
    virtual void DeregisterSnapshotObserver(const Handler& handler) = 0;
};

class SnapshotObserver
{
public:
    virtual ~SnapshotObserver() = default;
    virtual void OnSnapshotChanged(SnapshotObservable::SnapshotEntry entry) = 0;
};

namespace MetaStoreSnapshot
{
struct Params
{
    uint32_t batchCount = 0;
    std::function<bool(const ConstBoxedKey&, const ConstBoxedValue&)> filter;
};
} // namespace MetaStoreSnapshot
