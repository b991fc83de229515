#pragma once
// The completion record of a pending call (not a Message; always owned by shared pointers: the promise
// inside the query holds one, the waiting side another).
//
// A pending call moves through these states, each recorded here:
//   created   all flags false, no result, no error
//   ready     Complete or Fail ran (on the answering actor's thread)
//   delivered the promise message reached the waiting actor's host, which set the flag and resumed the
//             waiter or ran the continuation
//   taken     Get (or ResumableActor::Await) moved the value out or rethrew the error
//
// Only a future that is ready and delivered may be read. The answering thread writes result, error and
// ready before it tells the promise message; the waiting actor reads them after the promise message
// arrived on its own thread, so the mailbox hand-over orders the accesses. The flags are atomics so that
// a test of `ready` from the waiting side never races with the answering side.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Actors/MessagePriority.h"
#include "Actors/ResultMessage.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

class ActorRefBase;
struct CancelContext;

class FutureMessage : public std::enable_shared_from_this<FutureMessage>
{
public:
    // Run by the waiting actor's host when the promise arrives (as a job of its own, Part of the host).
    using CompleteCallback = std::function<void(FutureMessage*)>;

    explicit FutureMessage(std::weak_ptr<ActorRefBase> target) : m_target(std::move(target)) {}
    FutureMessage(const FutureMessage&) = delete;
    FutureMessage& operator=(const FutureMessage&) = delete;
    virtual ~FutureMessage() = default;

    // Replaces the result (the previous one is deleted) and sets ready.
    virtual void Complete(std::unique_ptr<Message> result);
    // Stores the error and sets ready.
    virtual void Fail(std::exception_ptr error);
    // Asks the target's callable host to cancel the running call (a CancelMessage at the future's
    // priority). Nothing happens when the target no longer exists; a finished call is not affected.
    void Cancel();

    bool IsReady() const { return m_ready.load(std::memory_order_acquire); }
    bool IsDelivered() const { return m_delivered.load(std::memory_order_acquire); }
    bool IsTaken() const { return m_taken; }
    bool IsReadyAndDelivered() const { return IsDelivered() && IsReady(); }
    void SetDelivered() { m_delivered.store(true, std::memory_order_release); }
    void SetTaken() { m_taken = true; }

    const std::weak_ptr<ActorRefBase>& GetTarget() const { return m_target; }
    MessagePriority GetPriority() const { return m_priority; }
    void SetPriority(MessagePriority priority) { m_priority = priority; }

    // The continuation; see CompleteCallback. Set it before the promise can arrive, or use Then.
    const CompleteCallback& GetContinuation() const { return m_continuation; }
    void SetContinuation(CompleteCallback continuation) { m_continuation = std::move(continuation); }
    CompleteCallback TakeContinuation() { return std::exchange(m_continuation, CompleteCallback()); }
    // Sets the continuation, or runs it at once when the future is already ready and delivered.
    void Then(CompleteCallback continuation);

    // The suspended call that awaits this future (owned by the resumable host), null when none.
    void* GetWaiter() const { return m_waiter; }
    void SetWaiter(void* waiter) { m_waiter = waiter; }

    bool HasError() const { return static_cast<bool>(m_error); }
    const std::exception_ptr& GetError() const { return m_error; }
    Message* PeekResult() const { return m_result.get(); }
    std::unique_ptr<Message> TakeResult() { return std::move(m_result); }

    CancelContext* GetCancelContext() const { return m_cancelContext; }
    void SetCancelContext(CancelContext* context) { m_cancelContext = context; }

private:
    std::weak_ptr<ActorRefBase> m_target;
    CompleteCallback m_continuation;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_delivered{false};
    bool m_taken = false;
    void* m_waiter = nullptr;
    std::unique_ptr<Message> m_result;
    std::exception_ptr m_error;
    MessagePriority m_priority = MessagePriority::Normal;
    CancelContext* m_cancelContext = nullptr;
};

using FutureList = std::vector<std::shared_ptr<FutureMessage>>;

// A future whose result is a ResultMessage<T>.
template <class T> class Future : public FutureMessage
{
public:
    using FutureMessage::FutureMessage;

    // The call's value; rethrows its failure (the stored error stays). Throws std::runtime_error
    // "Future<T>::Get called before the future is ready." when not both ready and delivered.
    T Get()
    {
        if (!IsReadyAndDelivered())
        {
            if constexpr (std::is_void_v<T>)
                VELOR_THROW(std::runtime_error("Future<void>::Get called before the future is ready."));
            else
                VELOR_THROW(std::runtime_error("Future<T>::Get called before the future is ready."));
        }
        SetTaken();
        if (HasError())
            std::rethrow_exception(GetError());
        std::unique_ptr<Message> result = TakeResult();
        if constexpr (std::is_void_v<T>)
        {
            return;
        }
        else
        {
            auto* typed = dynamic_cast<ResultMessage<T>*>(result.get());
            if (!typed)
                VELOR_THROW(InternalErrorException("Future holds no result of the expected type."));
            return typed->Take();
        }
    }
};
