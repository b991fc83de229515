#pragma once
// Write operations of the log store and the per-file bookkeeping that orders them (group commit).
//
//   per file (ObjectContext):  pending -> active -> completed, and the file's write mutex
//
//   construct      joins the file's pending list
//   Activate       under the mutex: joins the active list; its uncommitted layout starts from the previous
//                  active operation's (root, and that one's descriptors as base; markers stay behind)
//   Complete       joins the completed list; with a failure set, the failure flows forward: to the
//                  completed operations that merged into this one and to the next active operation
//   merge          a later operation that completes while an earlier one is still active hands its
//                  layout to that one (ReplaceUncommittedLayout) and waits for it (AwaitPrevious)
//   Fail           a failure after completion (a commit that failed): stored and passed on the same way,
//                  so no operation whose changes were never committed reports success
//   destruction    leaves its list and signals the done event
//
// DependentOperationException ("Dependent IO operation failure", retriable) is what an operation fails with
// when one it depends on failed. Everything runs on the owning resumable actor; no lock.

#include <chrono>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <unordered_map>

#include "Actors/FutureMessage.h"
#include "Actors/Mutex.h"
#include "Actors/NotificationEvent.h"
#include "BlockStore/LogStore/Helpers/UncommittedLayout.h"
#include "Common/FileId/FileId.h"

class ResumableActor;

namespace BlockStore
{

class OperationSet;

class WriteOperation
{
public:
    enum Type
    {
        Put = 0,
        Delete = 1,
        Truncate = 2,
    };
    enum State
    {
        Pending = 0,
        Active = 1,
        Completed = 2,
    };

    WriteOperation(const FileId& fileId, Type type, OperationSet* set);
    ~WriteOperation();
    WriteOperation(const WriteOperation&) = delete;
    WriteOperation& operator=(const WriteOperation&) = delete;

    void Activate();
    Layout::UncommittedLayout* GetUncommittedLayout() { return m_layout.get(); }
    // The operation right before this one in the file's active list, or null.
    WriteOperation* GetPrev() const;
    Mutex& GetMutex();
    // Finish with a failure (stored, passed on).
    void Complete(std::exception_ptr failure);
    // Finish; throws DependentOperationException when a failure was passed to this operation.
    void Complete();
    // A failure found after completion, such as a failed commit: stored and passed on.
    void Fail(std::exception_ptr failure);
    void SetDependsOn(WriteOperation* previous) { m_dependsOn = previous; }
    // Waits until the operation this one depends on is gone; throws DependentOperationException when its
    // failure was passed on.
    void AwaitPrevious();
    // This (earlier) operation takes over the layout of `later`.
    void ReplaceUncommittedLayout(WriteOperation* later, const Logger* logger);
    void SetBackendFuture(std::shared_ptr<FutureMessage> future) { m_backendFuture = std::move(future); }
    void ResetBackendFuture() { m_backendFuture.reset(); }
    // Cancels the running upload unless its answer has already been delivered.
    void CancelBackendRequest();
    void RemoveCommittedDescriptors(const Layout::DescriptorMap& descriptors);

    const FileId& GetFileId() const { return m_fileId; }
    Type GetType() const { return m_type; }
    State GetState() const { return m_state; }
    const std::exception_ptr& GetFailure() const { return m_failure; }
    NotificationEvent& GetDoneEvent() { return *m_done; }
    int64_t GetActiveTime() const { return m_activeTime; }
    int64_t GetPendingCompletionTime() const { return m_pendingCompletionTime; }

private:
    friend class OperationSet;
    using Clock = std::chrono::steady_clock;

    void CompleteInternal();
    void PropagateFailure();
    void RecordTimes();
    void ReceiveFailure(std::exception_ptr failure);

    FileId m_fileId;
    Type m_type;
    OperationSet* m_set;
    std::list<WriteOperation*>::iterator m_position;
    State m_state = Pending;
    std::unique_ptr<Layout::UncommittedLayout> m_layout;
    WriteOperation* m_dependsOn = nullptr;
    std::exception_ptr m_failure;
    std::unique_ptr<NotificationEvent> m_done;
    std::shared_ptr<FutureMessage> m_backendFuture;
    Clock::time_point m_activatedAt{};
    Clock::time_point m_waitingSince{};
    int64_t m_activeTime = 0;
    int64_t m_pendingCompletionTime = 0;
};

struct ObjectContext
{
    std::list<WriteOperation*> pending;
    std::list<WriteOperation*> active;
    std::list<WriteOperation*> completed;
    std::unique_ptr<Mutex> mutex;

    bool Empty() const { return pending.empty() && active.empty() && completed.empty(); }
    std::list<WriteOperation*>& ListOf(WriteOperation::State state)
    {
        return state == WriteOperation::Pending ? pending : state == WriteOperation::Active ? active : completed;
    }
};

class OperationSet
{
public:
    explicit OperationSet(ResumableActor* owner) : m_owner(owner) {}

    ObjectContext& GetOrCreateObjectContext(const FileId& fileId);
    // AssertionFailedException "Trying to reference the ObjectContext for non-existent operation".
    ObjectContext& GetObjectContext(const FileId& fileId);
    void FailDependentCompleted(WriteOperation* operation, std::exception_ptr failure);
    void FailDependentActive(WriteOperation* operation, std::exception_ptr failure);
    void DeleteOperation(WriteOperation* operation);
    void AwaitAll();
    void AwaitAll(const FileId& fileId);
    void CancelBackendRequests();
    void CancelBackendRequests(const FileId& fileId);
    void GetOperationCount(uint64_t* pending, uint64_t* active, uint64_t* completed) const;
    ResumableActor* GetOwner() const { return m_owner; }

private:
    ResumableActor* m_owner;
    std::unordered_map<FileId, ObjectContext> m_contexts;
};

} // namespace BlockStore
