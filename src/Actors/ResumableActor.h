#pragma once
// An actor whose every message runs as a coroutine of its host, so that actor code can suspend on the
// answers of other actors without blocking a thread:
//
//   int n = Await(MessagePriority::Normal, store, &StoreBase::Count, prefix);   // suspends, then resumes
//
// Calling operations (all const; those that await may only run on the actor's own coroutine):
//   Await(future)                    suspend until delivered, then the result message (or rethrow)
//   Await(Future<R>)                 suspend until delivered, then Get()
//   Await(priority, target, &I::M, args...)   call and wait; rethrows the method's exception
//   Async(priority, target, &I::M, args...)   call without waiting; returns the Future<R>
//   AsyncAfter(priority, ms, target, &I::M, args...)  call after a delay; returns the Future<R>
//   CreateQuery(priority, target, &I::M, args...)    the Query<R> of such a call
//   AwaitFor([priority,] ms)         sleep (also AwaitFor(0) travels through the mailbox)
//   AwaitAll(first, last)            wait for every future of the range (nothing is rethrown)
//   AwaitAny(first, last)            wait for the first future of the range; null for an empty range
//
// When the actor stops while a call is suspended, the await resumes into ActorStoppedException.
// The current priority and cancel context belong to the call being run; they are saved and restored
// across each suspension, so each call sees its own.

#include <iterator>
#include <memory>
#include <utility>

#include "Actors/Actor.h"
#include "Actors/ActorHostBase.h"
#include "Actors/CancelContext.h"
#include "Actors/MethodCallMessage.h"
#include "Actors/Query.h"
#include "Actors/ResumableActorHostBase.h"

class ResumableActor : public Actor
{
public:
    MessagePriority GetCurrentPriority() const { return m_currentPriority; }
    void SetCurrentPriority(MessagePriority priority) { m_currentPriority = priority; }
    CancelContext* GetCurrentCancelContext() const { return m_currentCancelContext; }
    void SetCurrentCancelContext(CancelContext* context) { m_currentCancelContext = context; }

    std::unique_ptr<Message> Await(std::shared_ptr<FutureMessage> future) const;

    template <class R> R Await(const std::shared_ptr<Future<R>>& future) const
    {
        if (!future->IsReadyAndDelivered())
            SuspendOn(future);
        return future->Get();
    }

    template <class Method, class... Args>
    typename MethodTraits<Method>::Result Await(MessagePriority priority, const std::shared_ptr<ActorRefBase>& target,
                                                Method method, Args&&... args) const
    {
        auto query = CreateQuery(priority, target, method, std::forward<Args>(args)...);
        auto future = query->GetTypedFuture();
        target->Tell(std::move(query), GetHost());
        return Await(future);
    }

    template <class Method, class... Args>
    std::shared_ptr<Future<typename MethodTraits<Method>::Result>>
    Async(MessagePriority priority, const std::shared_ptr<ActorRefBase>& target, Method method, Args&&... args) const
    {
        auto query = CreateQuery(priority, target, method, std::forward<Args>(args)...);
        auto future = query->GetTypedFuture();
        target->Tell(std::move(query), nullptr);
        return future;
    }

    template <class Method, class... Args>
    std::shared_ptr<Future<typename MethodTraits<Method>::Result>>
    AsyncAfter(MessagePriority priority, int64_t milliseconds, const std::shared_ptr<ActorRefBase>& target,
               Method method, Args&&... args) const
    {
        auto query = CreateQuery(priority, target, method, std::forward<Args>(args)...);
        auto future = query->GetTypedFuture();
        ScheduleMessageAfter(milliseconds, target, std::move(query));
        return future;
    }

    template <class Method, class... Args>
    std::unique_ptr<Query<typename MethodTraits<Method>::Result>>
    CreateQuery(MessagePriority priority, const std::shared_ptr<ActorRefBase>& target, Method method,
                Args&&... args) const
    {
        using R = typename MethodTraits<Method>::Result;
        auto call = MakeMethodCall(priority, method, std::forward<Args>(args)...);
        auto promise = std::make_unique<Promise<R>>(std::weak_ptr<ActorRefBase>(target));
        return std::make_unique<Query<R>>(GetSelfWeak(), std::move(call), std::move(promise));
    }

    void AwaitFor(int64_t milliseconds) const { AwaitFor(MessagePriority::Normal, milliseconds); }
    void AwaitFor(MessagePriority priority, int64_t milliseconds) const;

    template <class It> void AwaitAll(It first, It last) const
    {
        auto pending = std::make_unique<FutureList>();
        for (; first != last; ++first)
            if (!(*first)->IsReadyAndDelivered())
                pending->push_back(*first);
        if (pending->empty())
            return;
        GetResumableHost()->AwaitAll(std::move(pending));
    }

    template <class It> std::shared_ptr<FutureMessage> AwaitAny(It first, It last) const
    {
        if (first == last)
            return nullptr;
        auto pending = std::make_unique<FutureList>();
        for (; first != last; ++first)
        {
            if ((*first)->IsReadyAndDelivered())
                return *first;
            pending->push_back(*first);
        }
        return GetResumableHost()->AwaitAny(std::move(pending));
    }

    ResumableActorHostBase* GetResumableHost() const;

private:
    void SuspendOn(const std::shared_ptr<FutureMessage>& future) const;

    MessagePriority m_currentPriority = MessagePriority::Normal;
    CancelContext* m_currentCancelContext = nullptr;
};

// The resumable actor whose coroutine runs on the calling thread. Throws InternalErrorException
// "Async/Await call outside the context of a resumable actor." when none runs.
ResumableActor* CurrentActor();
