#include "BlockStore/Cache/InvalidationRequest.h"

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheAllocatorBase.h"
#include "BlockStore/Cache/CacheBase.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/CacheInternal.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheStoreBase.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"

namespace BlockStore
{

namespace
{
const Logger& RequestLogger()
{
    static const Logger logger("DataCache.InvalidationRequest");
    return logger;
}

std::exception_ptr Stopping()
{
    return std::make_exception_ptr(
        MakeExceptionWrapper(CacheStoppedException("Cache stopping."), __FUNCTION__, __FILE__, __LINE__));
}
} // namespace

InvalidationRequest::InvalidationRequest(std::weak_ptr<CacheBase> engine, std::weak_ptr<ActorRefBase> parent,
                                         const PersistedInvalidation& invalidation)
    : m_engine(std::move(engine)), m_parent(std::move(parent)), m_invalidation(invalidation), m_done(false)
{
}

std::shared_ptr<FutureMessage> InvalidationRequest::AsyncExecute()
{
    IssueBackendRequest();
    m_frontend = Subscribe();
    return m_frontend;
}

bool InvalidationRequest::IsMatchingFrontend(const std::shared_ptr<FutureMessage>& future) const
{
    return future && future == m_frontend;
}

std::shared_ptr<FutureMessage> InvalidationRequest::Subscribe()
{
    return m_done.Subscribe();
}

void InvalidationRequest::Fail(std::exception_ptr error)
{
    if (!m_done.IsSignalled())
        m_done.Fail(std::move(error));
}

void InvalidationRequest::IssueBackendRequest()
{
    std::shared_ptr<ActorRefBase> parent = m_parent.lock();
    if (m_engine.expired() || !parent)
    {
        Fail(Stopping());
        return;
    }
    ResumableActor* actor = CurrentActor();
    m_backend = actor->Async(actor->GetCurrentPriority(), parent, &CacheInternal::GetInvalidationIntervals,
                             m_invalidation.fileId);
    std::weak_ptr<InvalidationRequest> weak = weak_from_this();
    m_backend->Then(
        [weak](FutureMessage*)
        {
            if (std::shared_ptr<InvalidationRequest> self = weak.lock())
                self->OnBackendCompleted();
        });
}

void InvalidationRequest::OnBackendCompleted()
{
    // The future is let go on every way out.
    std::shared_ptr<Future<std::list<Interval<unsigned int>>>> backend = std::move(m_backend);
    if (m_cancelled || !backend)
        return;
    std::shared_ptr<CacheBase> engine = m_engine.lock();
    if (!engine)
    {
        // An answer after the engine is gone still ends the request.
        Fail(Stopping());
        return;
    }
    try
    {
        const std::list<Interval<unsigned int>> intervals = backend->Get();
        for (const Interval<unsigned int>& interval : intervals)
        {
            if (m_cancelled)
            {
                LOG_INFO(RequestLogger(), "Invalidation processing was cancelled while invalidating file ",
                         m_invalidation.fileId);
                return;
            }
            engine->InvalidateRange(m_invalidation.fileId, interval, InvalidationStrategy::KeepDirty);
        }
    }
    catch (...)
    {
        Fail(std::current_exception());
        return;
    }
    if (!m_cancelled && !m_done.IsSignalled())
        m_done.Signal();
}

void InvalidationRequest::Cancel()
{
    m_cancelled = true;
    if (m_backend)
        m_backend->Cancel();
    Fail(std::make_exception_ptr(
        MakeExceptionWrapper(OperationCancelledException("Operation cancelled"), __FUNCTION__, __FILE__, __LINE__)));
}

std::shared_ptr<InvalidationRequestBase>
InvalidationRequestFactory::CreateRequest(const PersistedInvalidation& invalidation)
{
    return std::make_shared<InvalidationRequest>(m_engine, m_parent, invalidation);
}

} // namespace BlockStore
