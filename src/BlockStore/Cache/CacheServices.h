#pragma once
// The engine's services that the request layer above it provides: the write-back scheduler, the
// persisted invalidations and the invalidation driver. The engine reaches them only through these
// interfaces, made by the creators in CacheServices (any of them may be empty: the engine then runs
// without that service). The read, write and truncate request objects are made the same way.
//
// Order kept by the engine: at open, the persistence is opened before the driver starts, and write-back
// is enabled with the settings copy; at close, the driver stops and write-back is disabled before the
// bookkeeping state is saved; recovery checks the persistence's records inside its bookkeeping transaction.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "BlockStore/Cache/PersistedInvalidation.h"
#include "Common/BasicTypes/Interval.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/FileId/FileId.h"

namespace BlockStore
{

class CacheBase;
class InvalidationScheduler;
class RetrieveRequestBase;
class UpdateRequestBase;
class CacheTruncateRequestBase;
struct CacheSettings;
struct RetrieveParams;
struct UpdateParams;
struct TruncateParams;

// The write-back scheduler.
class CacheUpdaterBase
{
public:
    virtual ~CacheUpdaterBase() = default;
    virtual void Enable(const CacheSettings& settings) = 0;
    // Stops write-back and waits for the running back-end writes.
    virtual void Disable() = 0;
    virtual bool IsEnabled() const = 0;
    // A write-back pass, at once when forced.
    virtual void ScheduleUpdates(bool force) = 0;
    // Runs a pass that fell due (the data cache actor calls it for a scheduled pass).
    virtual void ProcessUpdates() = 0;
    // Concurrent back-end requests; 0 pauses write-back (the object store cannot be reached).
    virtual void SetRequestsLimit(uint32_t limit) = 0;
    virtual uint32_t GetRequestsLimit() const = 0;
    virtual uint64_t GetRunningRequests() const = 0;
    // A forced pass over every page dirtied before now; IoException "Cache failed to flush." when it
    // cannot complete.
    virtual void FlushAll() = 0;
    // Waits until the file's pages dirtied before the call are written back.
    virtual void Flush(const FileId& file) = 0;
};

// The pending invalidations kept in the bookkeeping (InvalidationPersistence.h). The operations beyond
// the three the engine calls have bodies that throw NotImplementedException, so that doubles may
// implement only those.
class InvalidationPersistenceBase
{
public:
    virtual ~InvalidationPersistenceBase() = default;
    virtual void Open() = 0;
    // Checks the records after an unclean stop; runs inside the recovery's bookkeeping transaction.
    virtual void PerformConsistencyCheck() = 0;
    virtual uint64_t GetPersistedCount() const = 0;

    virtual void Close() {}
    virtual PersistedInvalidation AddInvalidation(const FileId&) { NotImplemented(); }
    virtual void ClearInvalidation(const PersistedInvalidation&) { NotImplemented(); }
    virtual std::optional<PersistedInvalidation> GetNextInvalidation(uint64_t) { NotImplemented(); }
    virtual std::optional<PersistedInvalidation> GetInvalidationForFile(const FileId&) { NotImplemented(); }
    virtual uint64_t GetOldestInvalidation() const { NotImplemented(); }

private:
    [[noreturn]] static void NotImplemented()
    {
        VELOR_THROW(NotImplementedException("This operation is not implemented."));
    }
};

// The invalidation driver (CacheInvalidator.h).
class CacheInvalidatorBase
{
public:
    virtual ~CacheInvalidatorBase() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void AddPersistedInvalidation(const FileId& file) = 0;
    virtual void ProcessPersistedInvalidations() = 0;
    virtual void AwaitPersistedInvalidations(const std::vector<FileId>& files) = 0;
    virtual void SetRequestsLimit(uint32_t limit) = 0;
    // Invalidations its processor is working on.
    virtual uint64_t GetInProgressCount() const = 0;
};

struct CacheServices
{
    using RetrieveRequestCreator =
        std::function<std::unique_ptr<RetrieveRequestBase>(CacheBase&, const RetrieveParams&)>;
    using UpdateRequestCreator = std::function<std::unique_ptr<UpdateRequestBase>(CacheBase&, const UpdateParams&,
                                                                                  const Interval<unsigned int>&)>;
    using TruncateRequestCreator =
        std::function<std::unique_ptr<CacheTruncateRequestBase>(CacheBase&, TruncateParams&&)>;

    std::unique_ptr<InvalidationPersistenceBase> invalidationPersistence;
    std::function<std::unique_ptr<CacheInvalidatorBase>(CacheBase&, InvalidationScheduler*,
                                                        InvalidationPersistenceBase*)>
        makeInvalidator;
    std::function<std::shared_ptr<CacheUpdaterBase>(CacheBase&)> makeUpdater;
    // The request objects of reads, writes and truncations (CacheRequests.h); the engine refuses those
    // calls without them.
    RetrieveRequestCreator makeRetrieveRequest;
    UpdateRequestCreator makeUpdateRequest;
    TruncateRequestCreator makeTruncateRequest;
};

} // namespace BlockStore
