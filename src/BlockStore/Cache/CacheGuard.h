#pragma once
// The guards that keep the data cache's operations and its state transitions (enable, disable, stop)
// apart, on the owning actor's coroutines:
//
//   CacheOperationGuard        held by each operation; refused with CacheStoppedException "Cache
//                              stopping." while a transition runs
//   CacheStateTransitionGuard  one transition at a time; it begins once every running operation has
//                              ended, and lets operations in again (a fresh count) when it ends
//   CacheGuard                 owns the count and the transition slot; removed at stop by the awaited
//                              AwaitRemove, never in a destructor (which must not suspend)
//
// Used only by the owning actor's coroutines; no locks.

#include <memory>
#include <stdexcept>

#include "Common/Exception/CommonExceptions.h"

class RemoveLock;
class ResumableActor;
class SingleOperation;

namespace BlockStore
{

VELOR_DECLARE_EXCEPTION(CacheStoppedException, std::runtime_error);

class CacheGuard
{
public:
    explicit CacheGuard(ResumableActor* actor);
    ~CacheGuard();

    CacheGuard(const CacheGuard&) = delete;
    CacheGuard& operator=(const CacheGuard&) = delete;

    // Waits until no operation runs and refuses new ones for good; then waits for a running transition.
    void AwaitRemove();
    bool IsRemoved() const { return m_removed; }

    RemoveLock& GetRemoveLock() { return *m_removeLock; }
    SingleOperation& GetTransition() { return *m_transition; }
    // A fresh count after a transition.
    void Renew();

private:
    ResumableActor* m_actor;
    std::unique_ptr<RemoveLock> m_removeLock;
    std::unique_ptr<SingleOperation> m_transition;
    bool m_removed = false;
};

class CacheOperationGuard
{
public:
    explicit CacheOperationGuard(CacheGuard& guard);
    ~CacheOperationGuard();

    CacheOperationGuard(const CacheOperationGuard&) = delete;
    CacheOperationGuard& operator=(const CacheOperationGuard&) = delete;

private:
    RemoveLock& m_lock;
};

class CacheStateTransitionGuard
{
public:
    explicit CacheStateTransitionGuard(CacheGuard& guard);
    ~CacheStateTransitionGuard();

    CacheStateTransitionGuard(const CacheStateTransitionGuard&) = delete;
    CacheStateTransitionGuard& operator=(const CacheStateTransitionGuard&) = delete;

private:
    CacheGuard& m_guard;
};

} // namespace BlockStore
