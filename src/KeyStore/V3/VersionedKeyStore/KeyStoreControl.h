// Control and maintenance of the versioned key store: its timers (the periodic flush, garbage-collection
// iterations), the full synchronisation against the hub's listing, statistics, the last record of a range,
// key update handlers and the local range clear. Served by V3::KeyStoreActor, one call at a time.
#pragma once

#include "Common/Buffers/MutableBuffer.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/KeyStoreStats.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStoreTypes.h"

#include <memory>
#include <utility>

#include "Common/BasicTypes/VersionVector.h"

class ActorRefBase;
class Settings;

namespace V3
{
class KeyStoreControl
{
public:
    virtual ~KeyStoreControl() = default;
    virtual void PeriodicFlush() = 0;
    virtual void ScheduleGCIteration(int64_t delayMs, uint64_t iteration) = 0;
    virtual void PerformGCIteration(uint64_t iteration) = 0;
    virtual void SetMetadataGCParams(Settings* settings) = 0;
    virtual Version HandleFullSyncUpdates(TupleIterator* theirKeys, const VersionVector& updateTime,
                                          const Version& progress, const VersionVector& limit,
                                          FullSyncStats* stats) = 0;
    virtual void PutFullSyncLimit(const VersionVector& limit) = 0;
    virtual VersionVector GetFullSyncLimit() = 0;
    virtual Version GetModTimeByInnerKey(const Tuple& innerKey) = 0;
    virtual KeyStoreStats GetKeyStoreStats() = 0;
    virtual VersionedKeyStoreStats GetVersionedKeyStoreStats() = 0;
    virtual std::pair<MutableBuffer, MutableBuffer> GetLastKey(uint8_t space, const TupleRange& range) = 0;
    virtual void RegisterLocalKeyUpdateHandler(KeyUpdateHandler handler) = 0;
    virtual void RegisterRemoteKeyUpdateHandler(KeyUpdateHandler handler) = 0;
    virtual void ClearLocalRange(const KeyRangeQuery& query) = 0;
    virtual void SubscribeToConfigChanges(std::shared_ptr<ActorRefBase> actor) = 0;
};
} // namespace V3
