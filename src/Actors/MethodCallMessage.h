#pragma once
// A typed call of a method of interface I returning R, as a message.
//
//   MethodCallBase                      marks a message as a method call
//   MethodCall<I>                       carries the identity of I and the call's priority
//   MethodCallMessageBase<I, R>         DoCallMethod(I*) -> new ResultMessage<R>
//   MethodCallMessage<I, R, Margs...>   the member function and copies of its arguments
//
// The arguments are copied (or moved, for moved-in values) into the message at construction, converted
// to the decayed parameter types of the method, and live inside the message until it is destroyed.
// Move-only arguments (std::unique_ptr) are supported; the call runs at most once. A parameter whose
// decayed type is abstract (an interface passed by reference) is kept as the concrete copy that
// ActorArgumentStorage names for it, specialised beside the interface.

#include <memory>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Actors/Message.h"
#include "Actors/ResultMessage.h"

class MethodCallBase : public Message
{
public:
    // The identity of the called interface; a callable actor looks its handler up by it.
    virtual const std::type_info& GetInterface() const = 0;
    MethodCallBase* AsMethodCall() final { return this; }
};

template <class I> class MethodCall : public MethodCallBase
{
public:
    const std::type_info& GetInterface() const override { return *m_interface; }
    // Runs the call on `target`; the result message is a ResultMessage of the method's result type.
    virtual std::unique_ptr<Message> CallMethod(I* target) = 0;
    MessagePriority GetPriority() const override { return m_priority; }
    void SetPriority(MessagePriority priority) { m_priority = priority; }

private:
    const std::type_info* m_interface = &typeid(I);
    MessagePriority m_priority = MessagePriority::Normal;
};

template <class I, class R> class MethodCallMessageBase : public MethodCall<I>
{
public:
    // Runs the bound call on `target` and returns what it returned; exceptions of the method propagate.
    virtual std::unique_ptr<ResultMessage<R>> DoCallMethod(I* target) = 0;
    std::unique_ptr<Message> CallMethod(I* target) override { return DoCallMethod(target); }
};

// How a message keeps an argument of (decayed) parameter type T: as a T, unless specialised.
template <class T> struct ActorArgumentStorage
{
    using type = T;
};

namespace ActorsDetail
{
// Passes a stored argument to a parameter of type P: as an lvalue for non-const lvalue references,
// otherwise as an rvalue (the message is called once).
template <class P, class S> decltype(auto) PassArgument(S& stored)
{
    if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>)
        return (stored);
    else
        return std::move(stored);
}
} // namespace ActorsDetail

template <class I, class R, class Method, class... Margs> class MethodCallMessage : public MethodCallMessageBase<I, R>
{
public:
    template <class... Args>
    explicit MethodCallMessage(Method method, Args&&... args)
        : m_method(method), m_arguments(std::forward<Args>(args)...)
    {
    }

    std::unique_ptr<ResultMessage<R>> DoCallMethod(I* target) override
    {
        return Call(target, std::index_sequence_for<Margs...>{});
    }

private:
    template <size_t... Is> std::unique_ptr<ResultMessage<R>> Call(I* target, std::index_sequence<Is...>)
    {
        if constexpr (std::is_void_v<R>)
        {
            (target->*m_method)(ActorsDetail::PassArgument<Margs>(std::get<Is>(m_arguments))...);
            return std::make_unique<ResultMessage<void>>();
        }
        else
        {
            return std::make_unique<ResultMessage<R>>(
                (target->*m_method)(ActorsDetail::PassArgument<Margs>(std::get<Is>(m_arguments))...));
        }
    }

    Method m_method;
    std::tuple<typename ActorArgumentStorage<std::decay_t<Margs>>::type...> m_arguments;
};

// Builds the call message of `method` with copies of `args` at `priority`.
template <class I, class R, class... Margs, class... Args>
std::unique_ptr<MethodCallMessageBase<I, R>> MakeMethodCall(MessagePriority priority, R (I::*method)(Margs...),
                                                            Args&&... args)
{
    static_assert(sizeof...(Margs) == sizeof...(Args), "wrong number of arguments for the method");
    auto call =
        std::make_unique<MethodCallMessage<I, R, R (I::*)(Margs...), Margs...>>(method, std::forward<Args>(args)...);
    call->SetPriority(priority);
    return call;
}

template <class I, class R, class... Margs, class... Args>
std::unique_ptr<MethodCallMessageBase<I, R>> MakeMethodCall(MessagePriority priority, R (I::*method)(Margs...) const,
                                                            Args&&... args)
{
    static_assert(sizeof...(Margs) == sizeof...(Args), "wrong number of arguments for the method");
    auto call = std::make_unique<MethodCallMessage<I, R, R (I::*)(Margs...) const, Margs...>>(
        method, std::forward<Args>(args)...);
    call->SetPriority(priority);
    return call;
}

// The interface and result type of a member function pointer (const or not).
template <class Method> struct MethodTraits;

template <class I, class R, class... Margs> struct MethodTraits<R (I::*)(Margs...)>
{
    using Interface = I;
    using Result = R;
};

template <class I, class R, class... Margs> struct MethodTraits<R (I::*)(Margs...) const>
{
    using Interface = I;
    using Result = R;
};
