#pragma once
// A call made by an actor, with the way back to it.
//
//   QueryBase      the interface every host and callable actor uses to run a call
//   QueryMessage   question (the method-call message) + promise + the sending actor's reference
//   Query<R>       a QueryMessage whose future is a Future<R>
//
// Building a call (done by ResumableActor::CreateQuery): the promise's priority is set one step above
// the question's (GetHigherPriority), the future records the question's priority, so the answer travels
// one step above the call.
//
// Answer(reply, answeringHost): clears the cancel context, completes the future, and tells the promise
// to the sender with the answering host as sender host. Reject(error) fails the future and tells it.
// A query is answered or rejected at most once; later attempts are ignored, so no caller is answered
// twice. A query that is destroyed unanswered leaves its future unsettled (dead letters are rejected
// before that happens, see ActorSystem::ProcessDeadLetter).

#include <exception>
#include <memory>

#include "Actors/CancelContext.h"
#include "Actors/Message.h"
#include "Actors/PromiseMessage.h"
#include "Actors/Sender.h"

class QueryBase : public Message
{
public:
    // The question stays in the query.
    virtual Message* PeekQuestion() = 0;
    // The query gives the question up.
    virtual std::unique_ptr<Message> GetQuestion() = 0;
    virtual void Answer(std::unique_ptr<Message> reply, ActorHostBase* answeringHost) = 0;
    virtual void Reject(std::exception_ptr error) = 0;
    // True when `owner` is the (still existing) sender of this query.
    virtual bool IsOwnedBy(const std::weak_ptr<ActorRefBase>& owner) = 0;
    virtual void SetCancelContext(CancelContext* context) = 0;
    QueryBase* AsQuery() final { return this; }
};

class QueryMessage : public QueryBase, public Sender
{
public:
    // Locks `sender` (a sender that no longer exists gives a query without sender). When the question is
    // present, the promise gets GetHigherPriority(question priority) and its future the question priority.
    QueryMessage(const std::weak_ptr<ActorRefBase>& sender, std::unique_ptr<Message> question,
                 std::unique_ptr<PromiseMessage> promise);

    MessagePriority GetPriority() const override;
    Message* PeekQuestion() override { return m_question.get(); }
    std::unique_ptr<Message> GetQuestion() override { return std::move(m_question); }
    void Answer(std::unique_ptr<Message> reply, ActorHostBase* answeringHost) override;
    void Reject(std::exception_ptr error) override;
    bool IsOwnedBy(const std::weak_ptr<ActorRefBase>& owner) override;
    void SetCancelContext(CancelContext* context) override;

    // The future of the call (null once the promise was sent back).
    std::shared_ptr<FutureMessage> GetFuture() const;
    PromiseMessage* GetPromise() const { return m_promise.get(); }

private:
    std::unique_ptr<Message> m_question;
    std::unique_ptr<PromiseMessage> m_promise;
    // Kept for IsOwnedBy after the promise left.
    std::shared_ptr<FutureMessage> m_future;
    bool m_settled = false;
};

template <class R> class Query : public QueryMessage
{
public:
    Query(const std::weak_ptr<ActorRefBase>& sender, std::unique_ptr<Message> question,
          std::unique_ptr<Promise<R>> promise)
        : QueryMessage(sender, std::move(question), std::move(promise))
    {
    }

    std::shared_ptr<Future<R>> GetTypedFuture() const { return std::static_pointer_cast<Future<R>>(GetFuture()); }
};
