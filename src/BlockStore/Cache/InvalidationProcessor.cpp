#include "BlockStore/Cache/InvalidationProcessor.h"

#include <vector>

#include "Actors/ResumableActor.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace BlockStore
{

namespace
{
const Logger& ProcessorLogger()
{
    static const Logger logger("Cache.InvalidationProcessor");
    return logger;
}
} // namespace

InvalidationProcessor::InvalidationProcessor(InvalidationRequestFactoryBase* factory,
                                             InvalidationController* controller, uint32_t limit)
    : m_factory(factory), m_controller(controller), m_stopped(false), m_limit(limit)
{
}

bool InvalidationProcessor::ProcessInvalidations()
{
    if (m_processing)
        return false;
    m_processing = true;
    struct Clear
    {
        bool* flag;
        ~Clear() { *flag = false; }
    } clear{&m_processing};
    IssueInvalidationRequests();
    while (!m_outstanding.empty())
    {
        std::vector<std::shared_ptr<FutureMessage>> futures(m_frontends.begin(), m_frontends.end());
        CurrentActor()->AwaitAny(futures.begin(), futures.end());
        IssueInvalidationRequests();
    }
    return true;
}

void InvalidationProcessor::IssueInvalidationRequests()
{
    while (!Halted() && m_outstanding.size() < m_limit)
    {
        std::optional<PersistedInvalidation> next = m_controller->GetNextInvalidation();
        if (!next)
            return;
        IssueInvalidationRequest(*next);
    }
}

std::shared_ptr<InvalidationRequestBase>
InvalidationProcessor::IssueInvalidationRequest(const PersistedInvalidation& invalidation)
{
    if (Halted())
        return nullptr;
    for (const auto& request : m_outstanding)
        if (request->GetPendingInvalidation() == invalidation)
            return request;
    std::shared_ptr<InvalidationRequestBase> request = m_factory->CreateRequest(invalidation);
    std::shared_ptr<FutureMessage> frontend = request->AsyncExecute();
    // Listed before the continuation can run: a request that ended already completes it at once.
    m_frontends.push_back(frontend);
    m_outstanding.push_back(request);
    std::weak_ptr<InvalidationProcessor> self = weak_from_this();
    frontend->Then(
        [self](FutureMessage* future)
        {
            if (std::shared_ptr<InvalidationProcessor> processor = self.lock())
                processor->ProcessCompletedInvalidation(future->shared_from_this());
        });
    return request;
}

std::shared_ptr<FutureMessage> InvalidationProcessor::ProcessInvalidation(const PersistedInvalidation& invalidation)
{
    std::shared_ptr<InvalidationRequestBase> request = IssueInvalidationRequest(invalidation);
    return request ? request->Subscribe() : nullptr;
}

void InvalidationProcessor::ProcessCompletedInvalidation(const std::shared_ptr<FutureMessage>& future)
{
    m_frontends.remove(future);
    std::optional<PersistedInvalidation> ended;
    for (auto it = m_outstanding.begin(); it != m_outstanding.end(); ++it)
    {
        if ((*it)->IsMatchingFrontend(future))
        {
            ended = (*it)->GetPendingInvalidation();
            m_outstanding.erase(it);
            break;
        }
    }
    if (ended)
    {
        bool failed = future->HasError();
        if (!failed)
        {
            try
            {
                m_controller->OnInvalidationSucceeded(*ended);
            }
            catch (const std::exception& e)
            {
                // The record stays pending: handled as a failed request, so it is taken again after the pause.
                LOG_ERROR(ProcessorLogger(), "Failed to clear the invalidation of ", ended->fileId, ": ", e.what());
                failed = true;
            }
        }
        if (failed)
            m_controller->OnInvalidationFailed(*ended);
    }
    if (m_stopping && m_outstanding.empty() && !m_stopped.IsSignalled())
        m_stopped.Signal();
}

void InvalidationProcessor::Stop()
{
    m_stopping = true;
    // Cancelling only settles the requests' futures; their completions arrive later, on the actor.
    std::vector<std::shared_ptr<InvalidationRequestBase>> outstanding(m_outstanding.begin(), m_outstanding.end());
    for (const auto& request : outstanding)
        request->Cancel();
    if (m_outstanding.empty())
    {
        if (!m_stopped.IsSignalled())
            m_stopped.Signal();
        return;
    }
    m_stopped.Await();
}

} // namespace BlockStore
