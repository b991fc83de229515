#pragma once
// The question ActorSystem::RunAsync sends to the worker pool: a function to run on a worker actor.

#include <functional>
#include <memory>
#include <type_traits>

#include "Actors/Message.h"
#include "Actors/ResultMessage.h"

class AsyncFunctionMessageBase : public Message
{
public:
    // Runs the function and returns its result as a ResultMessage of its type.
    virtual std::unique_ptr<Message> ExecuteAny() = 0;
};

template <class R> class AsyncFunctionMessage : public AsyncFunctionMessageBase
{
public:
    explicit AsyncFunctionMessage(std::function<R()> function) : m_function(std::move(function)) {}

    // std::bad_function_call when the function is empty.
    std::unique_ptr<ResultMessage<R>> Execute()
    {
        if constexpr (std::is_void_v<R>)
        {
            m_function();
            return std::make_unique<ResultMessage<void>>();
        }
        else
        {
            return std::make_unique<ResultMessage<R>>(m_function());
        }
    }
    std::unique_ptr<Message> ExecuteAny() override { return Execute(); }

private:
    std::function<R()> m_function;
};
