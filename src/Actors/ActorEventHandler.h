#pragma once
// An event handler that calls a method of an actor interface by a one-way asynchronous message
// (ExternAsync, priority Normal), without waiting for the result. It holds the actor weakly: when the
// actor is gone the call is dropped, and the handler keeps no actor alive. Failures of the call are not
// seen by the raiser.

#include <memory>

#include "Actors/ActorRefBase.h"
#include "Actors/ExternCall.h"
#include "Actors/MessagePriority.h"
#include "Common/Utils/Event.h"

template <class I, class... Args> class ActorEventHandler : public EventHandlerBase<Args...>
{
public:
    using Method = void (I::*)(Args...);

    ActorEventHandler(const std::weak_ptr<ActorRefBase>& actor, Method method) : m_actor(actor), m_method(method) {}

    void operator()(Args... args) const override
    {
        if (std::shared_ptr<ActorRefBase> actor = m_actor.lock())
            ExternAsync(MessagePriority::Normal, actor, m_method, args...);
    }

    // Same handler type, references to the same actor (two expired references match too), same method.
    bool Equals(const EventHandlerBase<Args...>* other) const override
    {
        const auto* same = dynamic_cast<const ActorEventHandler*>(other);
        return same != nullptr && same->m_actor.lock() == m_actor.lock() && same->m_method == m_method;
    }

private:
    std::weak_ptr<ActorRefBase> m_actor;
    Method m_method;
};

template <class I, class... Args>
std::shared_ptr<EventHandlerBase<Args...>> MakeActorEventHandler(const std::weak_ptr<ActorRefBase>& actor,
                                                                 void (I::*method)(Args...))
{
    return std::make_shared<ActorEventHandler<I, Args...>>(actor, method);
}
