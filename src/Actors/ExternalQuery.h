#pragma once
// A call made by a thread outside the runtime: the question plus a standard promise whose future the
// calling thread holds. It holds no reference to the caller and cannot be cancelled. A second Answer or
// Reject fails with the standard promise-already-satisfied error; a query destroyed unanswered breaks
// the promise (the caller sees std::future_error broken_promise).

#include <future>
#include <memory>

#include "Actors/Query.h"
#include "Actors/ResultMessage.h"

class ExternalQueryBase : public QueryBase
{
public:
    explicit ExternalQueryBase(std::unique_ptr<Message> question) : m_question(std::move(question)) {}

    MessagePriority GetPriority() const override
    {
        return m_question ? m_question->GetPriority() : MessagePriority::Normal;
    }
    Message* PeekQuestion() override { return m_question.get(); }
    std::unique_ptr<Message> GetQuestion() override { return std::move(m_question); }
    bool IsOwnedBy(const std::weak_ptr<ActorRefBase>&) override { return false; }

private:
    std::unique_ptr<Message> m_question;
};

template <class R> class ExternalQuery : public ExternalQueryBase
{
public:
    explicit ExternalQuery(std::unique_ptr<Message> question) : ExternalQueryBase(std::move(question)) {}

    // Taken once, right after construction, by the calling thread.
    std::future<R> GetStdFuture() { return m_promise.get_future(); }

    void Answer(std::unique_ptr<Message> reply, ActorHostBase*) override
    {
        if constexpr (std::is_void_v<R>)
        {
            m_promise.set_value();
        }
        else
        {
            auto* typed = dynamic_cast<ResultMessage<R>*>(reply.get());
            if (!typed)
            {
                m_promise.set_exception(std::make_exception_ptr(MakeExceptionWrapper(
                    InternalErrorException("Answer of an unexpected type."), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
                return;
            }
            m_promise.set_value(typed->Take());
        }
    }
    void Reject(std::exception_ptr error) override { m_promise.set_exception(std::move(error)); }
    void SetCancelContext(CancelContext*) override {}

private:
    std::promise<R> m_promise;
};
