#include "BlockStore/Cache/CacheInvalidator.h"

#include <vector>

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/Interfaces/InvalidationScheduler.h"
#include "BlockStore/Cache/TransactionScope.h"

namespace BlockStore
{

CacheInvalidator::CacheInvalidator(InvalidationScheduler* scheduler, CacheTransactionBase* transaction,
                                   InvalidationPersistenceBase* persistence, uint32_t limit, FactoryCreator makeFactory)
    : m_scheduler(scheduler), m_transaction(transaction), m_persistence(persistence), m_limit(limit),
      m_makeFactory(std::move(makeFactory))
{
}

CacheInvalidator::~CacheInvalidator() = default;

void CacheInvalidator::Start()
{
    m_processor.reset();
    m_factory = m_makeFactory();
    m_processor = std::make_shared<InvalidationProcessor>(m_factory.get(), this, m_limit);
    m_scheduler->ScheduleInvalidationProcessing(std::chrono::milliseconds(0));
}

void CacheInvalidator::Stop()
{
    if (m_processor)
        m_processor->Stop();
    m_processor.reset();
    m_factory.reset();
}

void CacheInvalidator::SetRequestsLimit(uint32_t limit)
{
    if (limit == m_limit)
        return;
    if (m_limit == 0)
        m_scheduler->ScheduleInvalidationProcessing(std::chrono::milliseconds(0));
    m_limit = limit;
    if (m_processor)
        m_processor->SetRequestsLimit(limit);
}

uint64_t CacheInvalidator::GetInProgressCount() const
{
    return m_processor ? m_processor->GetOutstandingCount() : 0;
}

void CacheInvalidator::AddPersistedInvalidation(const FileId& file)
{
    TransactionScope scope(*m_transaction);
    m_persistence->AddInvalidation(file);
    m_scheduler->ScheduleInvalidationProcessing(std::chrono::milliseconds(0));
    scope.Commit();
}

void CacheInvalidator::ProcessPersistedInvalidations()
{
    // Held for the whole loop: Stop may release the driver's reference meanwhile.
    std::shared_ptr<InvalidationProcessor> processor = m_processor;
    if (!processor)
        return;
    // A call that finds a loop running leaves the rescheduling, and the end of a failure's pause, to the
    // loop's own end: rescheduling here would spin while the loop runs.
    try
    {
        if (!processor->ProcessInvalidations())
            return;
        if (m_persistence->GetPersistedCount() != 0)
            m_scheduler->ScheduleInvalidationProcessing(m_limit == 0 || m_failed ? DEFAULT_RETRY_DELAY
                                                                                 : std::chrono::milliseconds(0));
    }
    catch (...)
    {
        m_failed = false;
        throw;
    }
    m_failed = false;
}

void CacheInvalidator::AwaitPersistedInvalidations(const std::vector<FileId>& files)
{
    std::shared_ptr<InvalidationProcessor> processor = m_processor;
    if (!processor || m_persistence->GetPersistedCount() == 0)
        return;
    std::vector<std::shared_ptr<FutureMessage>> futures;
    for (const FileId& file : files)
        if (std::optional<PersistedInvalidation> invalidation = m_persistence->GetInvalidationForFile(file))
            if (std::shared_ptr<FutureMessage> future = processor->ProcessInvalidation(*invalidation))
                futures.push_back(std::move(future));
    if (futures.empty())
        return;
    m_scheduler->ScheduleInvalidationProcessing(std::chrono::milliseconds(0));
    CurrentActor()->AwaitAll(futures.begin(), futures.end());
    for (const auto& future : futures)
        if (future->HasError())
            std::rethrow_exception(future->GetError());
}

void CacheInvalidator::OnInvalidationSucceeded(const PersistedInvalidation& invalidation)
{
    TransactionScope scope(*m_transaction);
    m_persistence->ClearInvalidation(invalidation);
    scope.Commit();
}

void CacheInvalidator::OnInvalidationFailed(const PersistedInvalidation&)
{
    m_failed = true;
    m_cursor = 0;
}

std::optional<PersistedInvalidation> CacheInvalidator::GetNextInvalidation()
{
    if (m_failed)
        return std::nullopt;
    std::optional<PersistedInvalidation> next = m_persistence->GetNextInvalidation(m_cursor);
    if (next)
        m_cursor = next->modificationTime + 1;
    return next;
}

} // namespace BlockStore
