#pragma once
// An actor that serves interfaces implemented by plain objects: each call runs on the actor, at the call's
// priority, on the object given for its interface, and is answered or rejected as a callable actor would
// (a query for another interface is rejected with NotImplementedException). For doubles written as plain
// synchronous objects that the code under test must reach by messages, as it reaches the real actor.
//
//   FakeEngine engine;  FakeControl control;
//   ActorRef fs = system.CreateActorOf("FileSystem", [&] {
//       return new ServingActor<FileSystem, FileSystemControl>(&engine, &control); });
//
// The objects must outlive the actor; between calls (after a call's answer arrived) a test may read and
// change them from its own thread.

#include <exception>
#include <memory>
#include <tuple>
#include <typeinfo>

#include "Actors/CallableActor.h"

// The base of actors that answer calls on plain objects: ServeCall runs one call of interface I on
// `target` at the call's priority and answers or rejects the query as a callable actor would; it returns
// false, touching nothing, for a call of another interface.
class CallServingActor : public CallableActorBase
{
protected:
    template <class I> bool ServeCall(QueryBase* query, MethodCallBase* call, I* target)
    {
        if (call->GetInterface() != typeid(I))
            return false;
        SetCurrentPriority(query->GetPriority());
        try
        {
            query->Answer(static_cast<MethodCall<I>*>(call)->CallMethod(target), GetHost());
        }
        catch (const ExceptionWrapperBase& wrapped)
        {
            query->Reject(wrapped.MakePtr());
        }
        catch (const std::exception& e)
        {
            query->Reject(CurrentExceptionFix(e));
        }
        SetCurrentPriority(MessagePriority::Normal);
        return true;
    }
};

template <class... Interfaces> class ServingActor : public CallServingActor
{
public:
    explicit ServingActor(Interfaces*... targets) : m_targets(targets...) {}

    void OnReceive(std::unique_ptr<Message> message) override
    {
        auto* query = dynamic_cast<QueryBase*>(message.get());
        auto* call = query ? dynamic_cast<MethodCallBase*>(query->PeekQuestion()) : nullptr;
        if (!call || !(ServeCall<Interfaces>(query, call, std::get<Interfaces*>(m_targets)) || ...))
            UnknownMessageHandler(std::move(message));
    }

private:
    std::tuple<Interfaces*...> m_targets;
};
