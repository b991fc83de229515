#pragma once
// BlockStore::InvalidationProcessor: runs invalidation requests of the disk data cache, at most `limit`
// outstanding at once (requests that waiters start count, and may pass the limit), and reports each end
// to its controller, the invalidation driver.
//
//   ProcessInvalidations   one loop: issue up to the limit, then while requests are outstanding await any
//                          of them and issue again; a second call while a loop runs returns false at once
//   ProcessInvalidation    the request of one invalidation, issued whatever the limit (or the outstanding
//                          one for the same file and time), as a new subscription to its end
//   Stop                   no more issuing; cancels what is outstanding and waits until each has reported
//
// Completions are handled when their futures' deliveries reach the actor (continuations holding a weak
// reference: a completion after the processor is gone does nothing). A request whose success the controller
// fails to record is logged and reported as failed; it never ends a loop or keeps a stop waiting. Held by shared
// ownership; data cache actor only, no locks.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "Actors/FutureMessage.h"
#include "Actors/NotificationEvent.h"
#include "BlockStore/Cache/InvalidationRequestBase.h"

namespace BlockStore
{

class InvalidationController
{
public:
    virtual ~InvalidationController() = default;
    virtual void OnInvalidationSucceeded(const PersistedInvalidation& invalidation) = 0;
    virtual void OnInvalidationFailed(const PersistedInvalidation& invalidation) = 0;
    virtual std::optional<PersistedInvalidation> GetNextInvalidation() = 0;
};

class InvalidationProcessor : public std::enable_shared_from_this<InvalidationProcessor>
{
public:
    // Neither pointer is owned; both outlive the processor. Made on the actor that runs it.
    InvalidationProcessor(InvalidationRequestFactoryBase* factory, InvalidationController* controller, uint32_t limit);

    // True when this call ran the loop (false: one was running already).
    bool ProcessInvalidations();
    // Null while stopping or stopped.
    std::shared_ptr<FutureMessage> ProcessInvalidation(const PersistedInvalidation& invalidation);
    void SetRequestsLimit(uint32_t limit) { m_limit = limit; }
    void Stop();

    size_t GetOutstandingCount() const { return m_outstanding.size(); }

private:
    void IssueInvalidationRequests();
    std::shared_ptr<InvalidationRequestBase> IssueInvalidationRequest(const PersistedInvalidation& invalidation);
    void ProcessCompletedInvalidation(const std::shared_ptr<FutureMessage>& future);
    bool Halted() const { return m_stopping || m_stopped.IsSignalled(); }

    InvalidationRequestFactoryBase* m_factory;
    InvalidationController* m_controller;
    bool m_processing = false;
    bool m_stopping = false;
    NotificationEvent m_stopped;
    uint32_t m_limit;
    // In the order of issue, one frontend future per request.
    std::list<std::shared_ptr<InvalidationRequestBase>> m_outstanding;
    std::list<std::shared_ptr<FutureMessage>> m_frontends;
};

} // namespace BlockStore
