#pragma once
// Actor faces: one or more interfaces served locally, each call turned into a typed method call on an
// actor that serves them (the target), waited for under a call policy, and answered with the actor's
// result or its exception.
//
//   ActorFace<Policy, I1, I2, ...>      derives from I1, I2, ... (in that order) through their
//                                       ActorFaceOf specializations (Actors/ActorFaceOf.h)
//
//   policy          how the caller waits                                  where it may call from
//   BlockingCall    blocks the calling thread (ExternCall)                threads outside the actor runtime;
//                                                                         refused elsewhere (BlockingCallException)
//   SmartAwaitCall  suspends inside a resumable actor, blocks elsewhere   anywhere
//                   (SmartAwait)
//   AwaitCall       suspends the calling coroutine (ResumableActor::Await) a resumable actor: the awaiter, or
//                   on the awaiter, or on the actor running the caller    without one the actor running the
//                                                                         caller (InternalErrorException
//                                                                         "Async/Await call outside the context
//                                                                         of a resumable actor." when none runs)
//
// A face for any set of interfaces that have an ActorFaceOf specialization is one line:
//
//   using BlockingStore = ActorFace<BlockingCall, StoreBase, StoreControl>;
//   BlockingStore store(storeActor, MessagePriority::High);      // policy arguments follow the target
//   store.Count("a");                // ExternCall(MessagePriority::High, storeActor, &StoreBase::Count, "a")
//
//   ActorFace<AwaitCall, StoreBase> fromActor(storeActor, this);                         // awaiter `this`
//   ActorFace<AwaitCall, StoreBase> asCaller(storeActor, AwaitCall::AtAwaiterPriority(this));
//
// Interfaces may share a member name: each interface's member is forwarded as its own; call such a member
// through its interface (the face's own name for it is ambiguous).
//
// Where a name of its own is wanted, an alias serves (`using BlockingStore = ...`); a thin subclass serves
// where a face adds a member, rewrites a call (call CallTarget with the rewritten arguments) or finds its
// target later (override GetTarget, for example to look the actor up by name on first use).
//
// Contract:
// - Every call is one message round trip. The face adds no text of its own to failures: the caller gets
//   the method's exception, ActorStoppedException from a target that is not running (or stops meanwhile),
//   std::future_error (broken_promise) for a query destroyed unanswered. A face without a target throws
//   InvalidStateException "The actor face has no target." rather than calling nobody.
// - The face keeps no mutable state, so several threads or coroutines may share one (within what its
//   policy allows each of them); the target handles its messages one at a time.
// - The face holds its target (a shared reference) and, for AwaitCall, borrows its awaiter, which must
//   outlive it.

#include <memory>
#include <optional>
#include <utility>

#include "Actors/ActorFaceOf.h"
#include "Actors/ActorRefBase.h"
#include "Actors/ExternCall.h"
#include "Actors/MessagePriority.h"
#include "Actors/MethodCallMessage.h"
#include "Actors/ResumableActor.h"

// Blocks the calling thread until the target answers (ExternCall), at a fixed priority.
class BlockingCall
{
public:
    explicit BlockingCall(MessagePriority priority = MessagePriority::Normal) : m_priority(priority) {}

    template <class Method, class... Args>
    typename MethodTraits<Method>::Result Call(const std::shared_ptr<ActorRefBase>& target, Method method,
                                               Args&&... args) const
    {
        return ExternCall(m_priority, target, method, std::forward<Args>(args)...);
    }

private:
    MessagePriority m_priority;
};

// Suspends inside a resumable actor and blocks elsewhere, decided at each call (SmartAwait), at a fixed
// priority.
class SmartAwaitCall
{
public:
    explicit SmartAwaitCall(MessagePriority priority = MessagePriority::Normal) : m_priority(priority) {}

    template <class Method, class... Args>
    typename MethodTraits<Method>::Result Call(const std::shared_ptr<ActorRefBase>& target, Method method,
                                               Args&&... args) const
    {
        return SmartAwait(m_priority, target, method, std::forward<Args>(args)...);
    }

private:
    MessagePriority m_priority;
};

// Suspends the calling coroutine on the awaiter (ResumableActor::Await), or, without one, on the resumable
// actor running the caller, looked up at each call. The priority is fixed, or, for AtAwaiterPriority,
// that of the message the awaiting actor is running at the time of the call.
class AwaitCall
{
public:
    explicit AwaitCall(const ResumableActor* awaiter = nullptr, MessagePriority priority = MessagePriority::Normal)
        : m_awaiter(awaiter), m_priority(priority)
    {
    }

    static AwaitCall AtAwaiterPriority(const ResumableActor* awaiter = nullptr)
    {
        AwaitCall policy(awaiter);
        policy.m_priority.reset();
        return policy;
    }

    template <class Method, class... Args>
    typename MethodTraits<Method>::Result Call(const std::shared_ptr<ActorRefBase>& target, Method method,
                                               Args&&... args) const
    {
        const ResumableActor& awaiter = m_awaiter ? *m_awaiter : *CurrentActor();
        return awaiter.Await(m_priority ? *m_priority : awaiter.GetCurrentPriority(), target, method,
                             std::forward<Args>(args)...);
    }

private:
    const ResumableActor* m_awaiter;
    std::optional<MessagePriority> m_priority;
};

namespace ActorsDetail
{
[[noreturn]] void ThrowFaceWithoutTarget();
} // namespace ActorsDetail

template <class Policy, class... Interfaces>
class ActorFace : public ActorFaceOf<Interfaces, ActorFace<Policy, Interfaces...>>...
{
public:
    // The arguments after the target build the policy (see the policies above).
    template <class... PolicyArgs>
    explicit ActorFace(std::shared_ptr<ActorRefBase> target, PolicyArgs&&... policyArgs)
        : m_target(std::move(target)), m_policy(std::forward<PolicyArgs>(policyArgs)...)
    {
    }

    // The actor the calls go to; a face that finds its actor later overrides this.
    virtual std::shared_ptr<ActorRefBase> GetTarget() const { return m_target; }

    const Policy& GetPolicy() const { return m_policy; }

    // Calls `method` (a member of one of the face's interfaces, or of any interface the target serves) on
    // the target under the face's policy.
    template <class Method, class... Args>
    typename MethodTraits<Method>::Result CallTarget(Method method, Args&&... args) const
    {
        const std::shared_ptr<ActorRefBase> target = GetTarget();
        if (!target)
            ActorsDetail::ThrowFaceWithoutTarget();
        return m_policy.Call(target, method, std::forward<Args>(args)...);
    }

private:
    std::shared_ptr<ActorRefBase> m_target;
    Policy m_policy;
};
