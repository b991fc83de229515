#include "BlockStore/LogStore/WriteOperation.h"

#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "ObjectStore/ObjectStoreExceptions.h"

namespace BlockStore
{

WriteOperation::WriteOperation(const FileId& fileId, Type type, OperationSet* set)
    : m_fileId(fileId), m_type(type), m_set(set), m_done(std::make_unique<NotificationEvent>(set->GetOwner(), false))
{
    ObjectContext& context = set->GetOrCreateObjectContext(fileId);
    m_position = context.pending.insert(context.pending.end(), this);
}

WriteOperation::~WriteOperation()
{
    m_set->DeleteOperation(this);
    m_done->Signal();
}

void WriteOperation::Activate()
{
    ObjectContext& context = m_set->GetObjectContext(m_fileId);
    context.ListOf(m_state).erase(m_position);
    WriteOperation* previous = context.active.empty() ? nullptr : context.active.back();
    m_position = context.active.insert(context.active.end(), this);
    m_state = Active;
    m_layout = std::make_unique<Layout::UncommittedLayout>();
    if (previous && m_type != Delete)
        Layout::UncommittedLayoutHelper::InitUncommittedLayout(*previous->m_layout, *m_layout);
    m_activatedAt = Clock::now();
}

WriteOperation* WriteOperation::GetPrev() const
{
    if (m_state != Active)
        return nullptr;
    ObjectContext& context = m_set->GetObjectContext(m_fileId);
    if (m_position == context.active.begin())
        return nullptr;
    return *std::prev(m_position);
}

Mutex& WriteOperation::GetMutex()
{
    return *m_set->GetObjectContext(m_fileId).mutex;
}

void WriteOperation::Complete(std::exception_ptr failure)
{
    if (!m_failure)
        m_failure = failure;
    CompleteInternal();
    RecordTimes();
}

void WriteOperation::Complete()
{
    CompleteInternal();
    RecordTimes();
    if (m_failure)
        VELOR_THROW(DependentOperationException(m_failure));
}

void WriteOperation::Fail(std::exception_ptr failure)
{
    if (!m_failure)
        m_failure = failure;
    PropagateFailure();
}

void WriteOperation::CompleteInternal()
{
    if (m_state == Completed)
        return;
    ObjectContext& context = m_set->GetObjectContext(m_fileId);
    if (m_failure)
        PropagateFailure();
    else if (m_layout)
    {
        // The object holding them is uploaded; they reach the cache with the commit that covers this
        // operation. Until then a later operation fetches them from the cloud.
        for (auto it = std::next(m_position); m_state == Active && it != context.active.end(); ++it)
            (*it)->RemoveCommittedDescriptors(m_layout->newDescriptors);
    }
    context.ListOf(m_state).erase(m_position);
    m_position = context.completed.insert(context.completed.end(), this);
    m_state = Completed;
}

void WriteOperation::PropagateFailure()
{
    m_set->FailDependentCompleted(this, m_failure);
    m_set->FailDependentActive(this, m_failure);
}

void WriteOperation::ReceiveFailure(std::exception_ptr failure)
{
    if (m_failure)
        return;
    m_failure = std::move(failure);
    // A completed operation passes it on at once; an active one when it completes.
    if (m_state == Completed)
        PropagateFailure();
}

void WriteOperation::RecordTimes()
{
    auto now = Clock::now();
    if (m_activatedAt != Clock::time_point{})
        m_activeTime = std::chrono::duration_cast<std::chrono::microseconds>(now - m_activatedAt).count();
    m_pendingCompletionTime = m_waitingSince == Clock::time_point{}
                                  ? 0
                                  : std::chrono::duration_cast<std::chrono::microseconds>(now - m_waitingSince).count();
}

void WriteOperation::AwaitPrevious()
{
    m_waitingSince = Clock::now();
    if (m_dependsOn)
    {
        // The previous operation's done event lives as long as it; subscribe before it can go.
        auto done = m_dependsOn->m_done->Subscribe();
        m_set->GetOwner()->Await(done);
    }
    RecordTimes();
    if (m_failure)
        VELOR_THROW(DependentOperationException(m_failure));
}

void WriteOperation::ReplaceUncommittedLayout(WriteOperation* later, const Logger* logger)
{
    Layout::UncommittedLayoutHelper::ReplaceUncommittedLayout(*later->m_layout, *m_layout, logger);
}

void WriteOperation::CancelBackendRequest()
{
    if (m_backendFuture && !m_backendFuture->IsReadyAndDelivered())
        m_backendFuture->Cancel();
}

void WriteOperation::RemoveCommittedDescriptors(const Layout::DescriptorMap& descriptors)
{
    if (!m_layout)
        return;
    for (const auto& entry : descriptors)
        m_layout->baseDescriptors.erase(entry.first);
}

ObjectContext& OperationSet::GetOrCreateObjectContext(const FileId& fileId)
{
    auto [it, created] = m_contexts.try_emplace(fileId);
    if (created)
        it->second.mutex = std::make_unique<Mutex>(m_owner);
    return it->second;
}

ObjectContext& OperationSet::GetObjectContext(const FileId& fileId)
{
    auto found = m_contexts.find(fileId);
    if (found == m_contexts.end())
        VELOR_THROW(AssertionFailedException("Trying to reference the ObjectContext for non-existent operation"),
                    fileId);
    return found->second;
}

void OperationSet::FailDependentCompleted(WriteOperation* operation, std::exception_ptr failure)
{
    ObjectContext& context = GetObjectContext(operation->m_fileId);
    // Copy: receiving may pass the failure on, which walks the same list.
    std::vector<WriteOperation*> dependants;
    for (WriteOperation* other : context.completed)
        if (other != operation && other->m_dependsOn == operation)
            dependants.push_back(other);
    for (WriteOperation* other : dependants)
        other->ReceiveFailure(failure);
}

void OperationSet::FailDependentActive(WriteOperation* operation, std::exception_ptr failure)
{
    ObjectContext& context = GetObjectContext(operation->m_fileId);
    if (operation->m_state == WriteOperation::Active)
    {
        auto next = std::next(operation->m_position);
        if (next != context.active.end())
            (*next)->ReceiveFailure(failure);
    }
    else if (!context.active.empty())
    {
        // A completed operation whose commit failed: the first active operation built on its layout.
        context.active.front()->ReceiveFailure(failure);
    }
}

void OperationSet::DeleteOperation(WriteOperation* operation)
{
    auto found = m_contexts.find(operation->m_fileId);
    if (found == m_contexts.end())
        return;
    found->second.ListOf(operation->m_state).erase(operation->m_position);
    if (found->second.Empty() && !found->second.mutex->IsLocked() && found->second.mutex->GetWaiterCount() == 0)
        m_contexts.erase(found);
}

namespace
{
WriteOperation* FirstOf(ObjectContext& context)
{
    if (!context.pending.empty())
        return context.pending.front();
    if (!context.active.empty())
        return context.active.front();
    if (!context.completed.empty())
        return context.completed.front();
    return nullptr;
}
} // namespace

void OperationSet::AwaitAll()
{
    while (!m_contexts.empty())
    {
        FileId fileId = m_contexts.begin()->first;
        AwaitAll(fileId);
        auto found = m_contexts.find(fileId);
        // A context left without operations (its mutex still held elsewhere) is not waited on again.
        if (found != m_contexts.end() && found->second.Empty())
        {
            if (found->second.mutex->IsLocked() || found->second.mutex->GetWaiterCount() != 0)
                return;
            m_contexts.erase(found);
        }
    }
}

void OperationSet::AwaitAll(const FileId& fileId)
{
    for (;;)
    {
        auto found = m_contexts.find(fileId);
        if (found == m_contexts.end())
            return;
        WriteOperation* first = FirstOf(found->second);
        if (!first)
            return;
        auto done = first->GetDoneEvent().Subscribe();
        m_owner->Await(done);
    }
}

void OperationSet::CancelBackendRequests()
{
    for (auto& [fileId, context] : m_contexts)
        for (WriteOperation* operation : context.active)
            operation->CancelBackendRequest();
}

void OperationSet::CancelBackendRequests(const FileId& fileId)
{
    auto found = m_contexts.find(fileId);
    if (found == m_contexts.end())
        return;
    for (WriteOperation* operation : found->second.active)
        operation->CancelBackendRequest();
}

void OperationSet::GetOperationCount(uint64_t* pending, uint64_t* active, uint64_t* completed) const
{
    *pending = *active = *completed = 0;
    for (const auto& [fileId, context] : m_contexts)
    {
        *pending += context.pending.size();
        *active += context.active.size();
        *completed += context.completed.size();
    }
}

} // namespace BlockStore
