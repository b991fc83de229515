#pragma once
// BlockStore::InvalidationRequest: settles one pending invalidation of the disk data cache. It asks its
// own actor for the file's stale intervals (CacheInternal::GetInvalidationIntervals, a call of its own
// that a cancellation reaches) and drops them with KeepDirty, so pages with local changes stay.
//
//   AsyncExecute ──> GetInvalidationIntervals sent ──(continuation)──> OnBackendCompleted
//                      engine gone: failed "Cache stopping."          each interval: InvalidateRange
//                                                                     then done; an error fails it
//   Cancel ──> cancelled flag, the call cancelled, done failed "Operation cancelled" (unless ended)
//
// It ends in exactly one way (done, failed or cancelled), also when the engine is gone before the answer
// or applying an interval fails, so the processor's loop and its stop always finish; every subscriber,
// also one after the end, learns that outcome. A failed request removes nothing it had not removed
// before the failure. Held by shared ownership; the continuation holds a weak reference, so destroying a
// request cancels nothing. Data cache actor only; made there (its done event belongs to that actor).

#include <list>
#include <memory>

#include "Actors/FutureMessage.h"
#include "Actors/NotificationEvent.h"
#include "BlockStore/Cache/InvalidationRequestBase.h"
#include "Common/BasicTypes/Interval.h"

class ActorRefBase;

namespace BlockStore
{

class CacheBase;

class InvalidationRequest : public InvalidationRequestBase, public std::enable_shared_from_this<InvalidationRequest>
{
public:
    // `parent`: the actor that hosts the engine and serves CacheInternal.
    InvalidationRequest(std::weak_ptr<CacheBase> engine, std::weak_ptr<ActorRefBase> parent,
                        const PersistedInvalidation& invalidation);

    std::shared_ptr<FutureMessage> AsyncExecute() override;
    bool IsMatchingFrontend(const std::shared_ptr<FutureMessage>& future) const override;
    std::shared_ptr<FutureMessage> Subscribe() override;
    void Cancel() override;
    const PersistedInvalidation& GetPendingInvalidation() const override { return m_invalidation; }

    void IssueBackendRequest();
    void OnBackendCompleted();

private:
    void Fail(std::exception_ptr error);

    std::weak_ptr<CacheBase> m_engine;
    std::weak_ptr<ActorRefBase> m_parent;
    PersistedInvalidation m_invalidation;
    bool m_cancelled = false;
    std::shared_ptr<Future<std::list<Interval<unsigned int>>>> m_backend;
    std::shared_ptr<FutureMessage> m_frontend;
    NotificationEvent m_done;
};

// Makes the requests of one engine's invalidation processor.
class InvalidationRequestFactory : public InvalidationRequestFactoryBase
{
public:
    InvalidationRequestFactory(std::weak_ptr<CacheBase> engine, std::weak_ptr<ActorRefBase> parent)
        : m_engine(std::move(engine)), m_parent(std::move(parent))
    {
    }
    std::shared_ptr<InvalidationRequestBase> CreateRequest(const PersistedInvalidation& invalidation) override;

private:
    std::weak_ptr<CacheBase> m_engine;
    std::weak_ptr<ActorRefBase> m_parent;
};

} // namespace BlockStore
