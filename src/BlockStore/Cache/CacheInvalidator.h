#pragma once
// BlockStore::CacheInvalidator: the invalidation driver of the disk data cache engine. It records new
// invalidations in the bookkeeping (one transaction each), runs processing when the data cache actor
// delivers it, removes a record once its request succeeded, backs off after a failure, and lets callers
// wait until given files are invalidated.
//
//   Start                      factory and processor made, processing scheduled at once (records left from
//                              before a restart are taken first, oldest first)
//   AddPersistedInvalidation   record + schedule at once, committed together
//   ProcessPersistedInvalidations
//                              one processing loop; when it ends with records left: next processing at once,
//                              or after DEFAULT_RETRY_DELAY when the limit is 0 or a request failed. A call
//                              that finds a loop running does nothing (the loop's end reschedules)
//   AwaitPersistedInvalidations
//                              the files' pending requests (joined when outstanding, started above the limit
//                              otherwise), awaited; the first failure in file order is rethrown
//
// After a failure no request is issued (the cursor goes back to the oldest record) until the loop that met
// it has ended. Before Start and after Stop there is no processor: processing does nothing and waits return
// at once. Data cache actor only; no locks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "BlockStore/Cache/CacheServices.h"
#include "BlockStore/Cache/InvalidationProcessor.h"

namespace BlockStore
{

class CacheTransactionBase;
class InvalidationScheduler;

class CacheInvalidator : public CacheInvalidatorBase, public InvalidationController
{
public:
    static constexpr std::chrono::milliseconds DEFAULT_RETRY_DELAY{2000};
    static constexpr uint32_t DEFAULT_REQUESTS_LIMIT = 64;

    using FactoryCreator = std::function<std::unique_ptr<InvalidationRequestFactoryBase>()>;

    // None of the pointers is owned; all outlive the driver. `makeFactory` gives the request factory at
    // every Start.
    CacheInvalidator(InvalidationScheduler* scheduler, CacheTransactionBase* transaction,
                     InvalidationPersistenceBase* persistence, uint32_t limit, FactoryCreator makeFactory);
    ~CacheInvalidator() override;

    void Start() override;
    void Stop() override;
    void SetRequestsLimit(uint32_t limit) override;
    uint64_t GetInProgressCount() const override;

    void AddPersistedInvalidation(const FileId& file) override;
    void ProcessPersistedInvalidations() override;
    void AwaitPersistedInvalidations(const std::vector<FileId>& files) override;

    void OnInvalidationSucceeded(const PersistedInvalidation& invalidation) override;
    void OnInvalidationFailed(const PersistedInvalidation& invalidation) override;
    std::optional<PersistedInvalidation> GetNextInvalidation() override;

private:
    InvalidationScheduler* m_scheduler;
    CacheTransactionBase* m_transaction;
    InvalidationPersistenceBase* m_persistence;
    uint32_t m_limit;
    bool m_failed = false;
    FactoryCreator m_makeFactory;
    std::unique_ptr<InvalidationRequestFactoryBase> m_factory;
    std::shared_ptr<InvalidationProcessor> m_processor;
    uint64_t m_cursor = 0;
};

} // namespace BlockStore
