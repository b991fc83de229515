#pragma once
// Actors that serve interfaces: other actors and outside threads call the interfaces' methods with
// typed messages; the actor runs the method on its own coroutine and answers the query with the result,
// or rejects it with the exception the method threw.
//
//   class StoreActor : public CallableActor<StoreBase, StatsBase> { ... implements both ... };
//
//   query -> OnReceive -> HandleAllInterfaces (interface tables by type identity) -> CallMethod<I>
//         -> DoCallMethod on this actor as an I (may suspend) -> Answer / Reject
//
// Calls from other actors that arrive while OnStart is suspended wait until the actor is RUNNING (calls
// the actor sent to itself run at once), and run in the order they arrived, before any call that arrives
// once the start has ended; when the start fails they are rejected with ActorStoppedException. A query for an interface
// the actor does not list is rejected with NotImplementedException "This operation is not implemented.". Exceptions
// reach the caller with their concrete type and details; anything that is not a std::exception becomes
// std::runtime_error "Unknown non-standard error occurred.". Several calls may be in progress at once, each suspended
// in its own coroutine with its own priority and cancel context.
//
// An actor that also takes other messages overrides OnReceive, handles its own and passes queries on.
//
// Chaining: when the first type is itself a callable actor, CallableActor<BaseActor, I1, I2, ...> derives
// from BaseActor (its constructor arguments go to BaseActor), then from I1, I2, ...; a query is looked up
// in the table of I1, I2, ... first and, when none matches, in BaseActor's own tables, so a derived actor
// serves its base's interfaces unchanged.

#include <array>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Actors/ActorHostBase.h"
#include "Actors/MethodCallMessage.h"
#include "Actors/Query.h"
#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

class CallableActorBase : public ResumableActor
{
public:
    void OnReceive(std::unique_ptr<Message> message) override { UnknownMessageHandler(std::move(message)); }
    virtual bool HandleAllInterfaces(Message* query) { return false; }
    // Runs the query on the handler of interface `id` from this actor's tables (its own, then a chained
    // base's): matched by the identity object, or by name when `byName`. False when none matches.
    virtual bool DispatchCall(QueryBase* query, const std::type_info& id, bool byName) { return false; }
    // Rejects a query with NotImplementedException "This operation is not implemented."; other messages
    // are dropped.
    virtual void UnknownMessageHandler(std::unique_ptr<Message> query);
};

template <class... Interfaces>
class CallableActorConstructorInheritor : public Interfaces..., public virtual CallableActorBase
{
public:
    CallableActorConstructorInheritor() = default;
    template <class... Args> explicit CallableActorConstructorInheritor(Args&&... args) : Interfaces(args...)... {}
};

namespace ActorsDetail
{
template <class... Types> struct TypeList
{
};

// The bases and the own interfaces of CallableActor<Types...>: flat (every type an interface) or chained
// (the first type a callable actor whose tables are consulted after the own one).
template <bool Chained, class... Types> struct CallableLayout
{
    using Bases = CallableActorConstructorInheritor<Types...>;
    using Interfaces = TypeList<Types...>;
};

template <class BaseActor, class... Interfaces> class ChainedCallableInheritor : public BaseActor, public Interfaces...
{
public:
    ChainedCallableInheritor() = default;
    template <class... Args> explicit ChainedCallableInheritor(Args&&... args) : BaseActor(std::forward<Args>(args)...)
    {
    }
};

template <class BaseActor, class... Own> struct CallableLayout<true, BaseActor, Own...>
{
    using Bases = ChainedCallableInheritor<BaseActor, Own...>;
    using Interfaces = TypeList<Own...>;
};

template <class... Types> struct FirstIsCallableActor : std::false_type
{
};
template <class First, class... Rest>
struct FirstIsCallableActor<First, Rest...> : std::bool_constant<std::is_base_of_v<CallableActorBase, First>>
{
};

template <class... Types> using CallableLayoutOf = CallableLayout<FirstIsCallableActor<Types...>::value, Types...>;
} // namespace ActorsDetail

template <class... Types> class CallableActor : public ActorsDetail::CallableLayoutOf<Types...>::Bases
{
    using DispatchLayout = ActorsDetail::CallableLayoutOf<Types...>;
    static constexpr bool DISPATCH_CHAINED = ActorsDetail::FirstIsCallableActor<Types...>::value;

public:
    using DispatchLayout::Bases::Bases;

    void OnReceive(std::unique_ptr<Message> message) override
    {
        if (!HandleAllInterfaces(message.get()))
            this->UnknownMessageHandler(std::move(message));
    }

    bool HandleAllInterfaces(Message* message) override
    {
        QueryBase* query = message ? message->AsQuery() : nullptr;
        if (!query)
            return false;
        Message* question = query->PeekQuestion();
        MethodCallBase* call = question ? question->AsMethodCall() : nullptr;
        if (!call)
            return false;
        // An interface's identity is one object within a module: every table, own and chained, is searched
        // by it first, and by name (a string compare for each entry) only for a call built in another module.
        const std::type_info& id = call->GetInterface();
        return DispatchCall(query, id, false) || DispatchCall(query, id, true);
    }

    bool DispatchCall(QueryBase* query, const std::type_info& id, bool byName) override
    {
        for (const Entry& entry : DispatchTable(typename DispatchLayout::Interfaces()))
        {
            if (byName ? *entry.id == id : entry.id == &id)
            {
                (this->*entry.handler)(query);
                return true;
            }
        }
        if constexpr (DISPATCH_CHAINED)
            return DispatchLayout::Bases::DispatchCall(query, id, byName);
        else
            return false;
    }

protected:
    template <class I> void CallMethod(QueryBase* query)
    {
        ActorHostBase* host = this->GetHost();
        CancelContext context;
        try
        {
            if ((host->GetState() == ActorState::STARTING || host->HasCallsWaitingForStart()) &&
                !query->IsOwnedBy(this->GetSelfWeak()))
                host->AwaitRunningState();
            this->SetCurrentPriority(query->GetPriority());
            this->SetCurrentCancelContext(&context);
            query->SetCancelContext(&context);
            auto* call = static_cast<MethodCall<I>*>(query->PeekQuestion());
            std::unique_ptr<Message> result = call->CallMethod(static_cast<I*>(this));
            query->Answer(std::move(result), host);
        }
        catch (const ExceptionWrapperBase& wrapped)
        {
            query->Reject(wrapped.MakePtr());
        }
        catch (const std::exception& e)
        {
            query->Reject(CurrentExceptionFix(e));
        }
        catch (...)
        {
            query->Reject(std::make_exception_ptr(MakeExceptionWrapper(
                std::runtime_error("Unknown non-standard error occurred."), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
        }
        this->SetCurrentPriority(MessagePriority::Normal);
        this->SetCurrentCancelContext(nullptr);
    }

private:
    using DispatchHandler = void (CallableActor::*)(QueryBase*);
    struct Entry
    {
        const std::type_info* id;
        DispatchHandler handler;
    };
    // One entry per own interface, in list order; an interface listed twice keeps its first entry.
    template <class... Interfaces>
    static const std::array<Entry, sizeof...(Interfaces)>& DispatchTable(ActorsDetail::TypeList<Interfaces...>)
    {
        static const std::array<Entry, sizeof...(Interfaces)> table = {
            {{&typeid(Interfaces), &CallableActor::template CallMethod<Interfaces>}...}};
        return table;
    }
};
