#pragma once
// Limits the calls an actor sends to another: at most `maxRequests` in flight, a cost budget refilled
// at `rateLimit` units per second up to rateLimit + cushion, four wait lists by priority (exactly 10,
// exactly 5, exactly 0, anything else) served by weighted rotation, per-call time-outs while waiting,
// and rejection of waiting calls when the owner stops.
//
//   auto f = m_throttler->Async(params, {}, target, &StoreBase::Put, key, value);   // Future<R>
//   ... the owner calls ClockTick() from a timer while it returns true ...
//
// With weight 2 and all lists full, calls leave in the order 0,0,1,0,0,1,0,0,2,...,0,0,3 (27, 9, 3, 1 of
// every 40). A waiting call leaves its list exactly once: sent, dropped on time-out (RequestDroppedException
// "Throttler timeout"), or rejected. A weight of 0 is refused (InvalidArgumentException).
//
// Used only on the owner actor's thread: calls come from its coroutines, completions arrive as promise
// messages to it. Nothing is locked. Always owned by a shared pointer; stop it before destroying it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "Actors/ActorRefBase.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/ExecuteGuarded.h"
#include "Actors/FutureMessage.h"
#include "Actors/Query.h"
#include "Actors/ResumableActor.h"
#include "Common/Exception/Exception.h"

class ThrottlerOperationObserver
{
public:
    virtual ~ThrottlerOperationObserver() = default;
    virtual void BeforeCall(QueryMessage* query) {}
    virtual void OnCallCompletion(FutureMessage* future) {}
};

class Throttler : public std::enable_shared_from_this<Throttler>
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr uint32_t UNLIMITED_REQUESTS = 4294967295u;
    static constexpr uint64_t UNLIMITED_RATE = 18446744073709551615ull;
    static constexpr uint64_t DEFAULT_CUSHION = 0;
    static constexpr int LIST_COUNT = 4;

    struct ThrottlerParams
    {
        uint32_t maxRequests = UNLIMITED_REQUESTS;
        uint64_t rateLimit = UNLIMITED_RATE;
        uint64_t cushion = DEFAULT_CUSHION;
        uint8_t weight = 2;
    };

    struct ExecParams
    {
        MessagePriority priority = MessagePriority::Normal;
        uint64_t cost = 0;
        // Milliseconds of waiting allowed; 0 means no time-out.
        int64_t timeout = 0;
    };

    struct CallContext
    {
        std::shared_ptr<ActorRefBase> target;
        std::unique_ptr<QueryMessage> query;
        ExecParams params;
        Clock::time_point enqueueTime;
    };

    struct WaitListContext
    {
        std::deque<CallContext> calls;
        uint8_t credit = 0;
    };

    // InvalidArgumentException for a weight of 0.
    Throttler(ResumableActor* owner, ThrottlerParams params);
    virtual ~Throttler() = default;

    // Throttled call of a method of another actor; the future completes with its result or error.
    // ActorStoppedException once stopped.
    template <class Method, class... Args>
    std::shared_ptr<Future<typename MethodTraits<Method>::Result>>
    Async(const ExecParams& params, FutureMessage::CompleteCallback callback, std::shared_ptr<ActorRefBase> target,
          Method method, Args&&... args)
    {
        if (m_stopped)
            throw MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, "Actors/Throttler", __LINE__);
        auto query = m_owner->CreateQuery(params.priority, target, method, std::forward<Args>(args)...);
        auto future = query->GetTypedFuture();
        std::shared_ptr<Throttler> self = shared_from_this();
        future->Then(
            [self, callback = std::move(callback)](FutureMessage* completed)
            {
                if (callback)
                    ExecuteSafe([&] { callback(completed); });
                self->CallCompleted(completed);
            });
        TryTell(params, std::move(target), std::move(query));
        return future;
    }

    void TryTell(const ExecParams& params, std::shared_ptr<ActorRefBase> target, std::unique_ptr<QueryMessage> query);
    bool TryTellNext();
    void CallCompleted(FutureMessage* future);
    bool ClockTick();
    void SetRateLimit(unsigned long long rateLimit);
    void SetMaxRequests(unsigned maxRequests);
    void Stop();

    template <class T> void FailAll(T exception)
    {
        for (WaitListContext& list : m_lists)
            RejectWaitList(std::make_exception_ptr(
                               MakeExceptionWrapper(exception, __PRETTY_FUNCTION__, "Actors/Throttler", __LINE__)),
                           &list);
    }

    template <class T> bool Fail(const FutureMessage* future, T exception)
    {
        for (WaitListContext& list : m_lists)
        {
            auto error = std::make_exception_ptr(
                MakeExceptionWrapper(exception, __PRETTY_FUNCTION__, "Actors/Throttler", __LINE__));
            if (RejectFutureFromWaitList(future, error, &list))
                return true;
        }
        return false;
    }

    void RejectWaitList(const std::exception_ptr& error, WaitListContext* list);
    bool RejectFutureFromWaitList(const FutureMessage* future, const std::exception_ptr& error, WaitListContext* list);
    void RejectContext(const std::exception_ptr& error, std::deque<CallContext>::iterator position,
                       WaitListContext* list);

    virtual Clock::time_point Now() const { return Clock::now(); }

    void SetObserver(std::shared_ptr<ThrottlerOperationObserver> observer) { m_observer = std::move(observer); }
    const ThrottlerParams& GetParams() const { return m_params; }
    uint64_t GetDroppedCalls() const { return m_droppedCalls; }
    uint64_t GetDroppedWait() const { return m_droppedWait; }
    uint64_t GetSentCalls() const { return m_sentCalls; }
    uint64_t GetSentWait() const { return m_sentWait; }
    uint32_t GetInFlight() const { return m_inFlight; }
    uint64_t GetBudget() const { return m_budget; }
    uint64_t GetCap() const;
    size_t GetWaitingCount() const;
    bool IsStopped() const { return m_stopped; }
    // The wait list of a priority value: 10 -> 0, 5 -> 1, 0 -> 2, anything else -> 3.
    static int ListOf(MessagePriority priority);

private:
    ResumableActor* m_owner;
    ThrottlerParams m_params;
    uint64_t m_droppedCalls = 0;
    uint64_t m_droppedWait = 0;
    uint64_t m_sentCalls = 0;
    uint64_t m_sentWait = 0;
    uint32_t m_inFlight = 0;
    std::shared_ptr<ThrottlerOperationObserver> m_observer;
    WaitListContext m_lists[LIST_COUNT];
    bool m_stopped = false;
    Clock::time_point m_lastTick{};
    uint64_t m_budget = 0;
    Clock::time_point m_lastBusy{};
};
