#pragma once
// The small sibling of the Throttler: caps the concurrent one-way calls of one method of another actor
// (a method taking a std::unique_ptr<T> and returning nothing) and queues the rest; each completion,
// successful or not, sends the next queued argument. Used only on its owner actor's thread.

#include <cstdint>
#include <deque>
#include <memory>

#include "Actors/ActorRefBase.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

// Caps the concurrent one-way calls of one method of another actor and queues the rest; each completion,
// successful or not, sends the next queued argument. A limit of 0 is refused (InvalidArgumentException).
template <class I, class T> class AsyncMethodThrottler
{
public:
    using Method = void (I::*)(std::unique_ptr<T>);

    AsyncMethodThrottler(ResumableActor* owner, std::shared_ptr<ActorRefBase> target, Method method, uint32_t limit)
        : m_owner(owner), m_target(std::move(target)), m_method(method), m_limit(limit)
    {
        if (m_limit == 0)
            throw MakeExceptionWrapper(InvalidArgumentException("Invalid argument"), __PRETTY_FUNCTION__,
                                       "Actors/AsyncMethodThrottler", __LINE__, "limit", 0);
    }

    void Async(std::unique_ptr<T> argument)
    {
        if (m_stopped)
            throw MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, "Actors/AsyncMethodThrottler",
                                       __LINE__);
        TryTell(std::move(argument));
    }

    void TryTell(std::unique_ptr<T> argument)
    {
        if (m_inFlight < m_limit)
            DoTell(std::move(argument));
        else
            m_queue.push_back(std::move(argument));
    }

    void DoTell(std::unique_ptr<T> argument)
    {
        ResumableActor* owner = m_owner ? m_owner : CurrentActor();
        auto query = owner->CreateQuery(MessagePriority::Normal, m_target, m_method, std::move(argument));
        auto future = query->GetTypedFuture();
        // The continuation runs on the owner's host; the throttler outlives its owner's calls.
        future->Then([this](FutureMessage*) { CallCompleted(); });
        m_target->Tell(std::move(query), nullptr);
        ++m_inFlight;
    }

    void TellNext()
    {
        std::unique_ptr<T> argument = std::move(m_queue.front());
        m_queue.pop_front();
        DoTell(std::move(argument));
    }

    void CallCompleted()
    {
        --m_inFlight;
        if (!m_queue.empty() && m_inFlight < m_limit)
            TellNext();
    }

    void ClearQueue() { std::deque<std::unique_ptr<T>>().swap(m_queue); }
    void SetStopped(bool stopped) { m_stopped = stopped; }
    uint32_t GetInFlight() const { return m_inFlight; }
    size_t GetQueued() const { return m_queue.size(); }

private:
    ResumableActor* m_owner;
    std::shared_ptr<ActorRefBase> m_target;
    Method m_method;
    uint32_t m_limit;
    uint32_t m_inFlight = 0;
    std::deque<std::unique_ptr<T>> m_queue;
    bool m_stopped = false;
};
