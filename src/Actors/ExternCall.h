#pragma once
// Calls into actors from threads outside the runtime (the host's threads entering through the C
// functions, link and unlink threads, REST handler threads, start-up code).
//
//   std::future<int> f = ExternAsync(MessagePriority::Normal, store, &StoreBase::Count, prefix);
//   int n = ExternCall(MessagePriority::Normal, store, &StoreBase::Count, prefix);     // blocks
//   int m = SmartAwait(MessagePriority::Normal, store, &StoreBase::Count, prefix);     // from anywhere
//   SmartAsync(MessagePriority::Normal, store, &StoreBase::Touch, prefix);             // fire and forget
//
// ExternCall blocks the calling thread until the actor answers, and rethrows the method's exception (or
// ActorStoppedException for an actor that is not running; std::future_error broken_promise for a query
// destroyed unanswered). It has no time-out. It first calls ValidateBlockingCall, which refuses
// (BlockingCallException) a call from a thread of the actor runtime or from an actor's coroutine: such a
// call holds a worker until an actor answers and deadlocks once every worker waits. Code that may run
// inside actors uses SmartAwait / SmartAsync, which await inside a resumable actor and fall back to the
// outside-thread forms elsewhere.

#include <future>
#include <memory>
#include <utility>

#include "Actors/ActorRefBase.h"
#include "Actors/ExternalQuery.h"
#include "Actors/MethodCallMessage.h"
#include "Actors/ResumableActor.h"
#include "Actors/ResumableActorHostBase.h"

// Throws BlockingCallException on a thread of the actor runtime or inside an actor's coroutine.
void ValidateBlockingCall();

template <class Method, class... Args>
std::future<typename MethodTraits<Method>::Result>
ExternAsync(MessagePriority priority, const std::shared_ptr<ActorRefBase>& target, Method method, Args&&... args)
{
    using R = typename MethodTraits<Method>::Result;
    auto query = std::make_unique<ExternalQuery<R>>(MakeMethodCall(priority, method, std::forward<Args>(args)...));
    std::future<R> future = query->GetStdFuture();
    target->Tell(std::move(query), nullptr);
    return future;
}

template <class Method, class... Args>
typename MethodTraits<Method>::Result ExternCall(MessagePriority priority, const std::shared_ptr<ActorRefBase>& target,
                                                 Method method, Args&&... args)
{
    ValidateBlockingCall();
    return ExternAsync(priority, target, method, std::forward<Args>(args)...).get();
}

template <class Method, class... Args>
typename MethodTraits<Method>::Result SmartAwait(MessagePriority priority, const std::shared_ptr<ActorRefBase>& target,
                                                 Method method, Args&&... args)
{
    if (ResumableActor* actor = ResumableActorHostBase::currentActor)
        return actor->Await(priority, target, method, std::forward<Args>(args)...);
    return ExternCall(priority, target, method, std::forward<Args>(args)...);
}

template <class Method, class... Args>
void SmartAsync(MessagePriority priority, const std::shared_ptr<ActorRefBase>& target, Method method, Args&&... args)
{
    if (ResumableActor* actor = ResumableActorHostBase::currentActor)
        actor->Async(priority, target, method, std::forward<Args>(args)...);
    else
        ExternAsync(priority, target, method, std::forward<Args>(args)...);
}
