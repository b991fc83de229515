#pragma once
// The client side of the key-range locking proxy's tests:
//   FakeSession   the session actor's three faces a proxy uses (heartbeat, session-token observable, session
//                 token), whose connection state the test switches
//   ManualClock   a LockWaitClock whose time moves only by the proxy's pauses; a pause passes through the
//                 proxy's mailbox at once, or, when the test asks, is held until the test releases it

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Actors/PromiseMessage.h"
#include "Actors/ResumableActor.h"
#include "KeyRangeLocking/LockWaitClock.h"
#include "Session/Heartbeat.h"
#include "Session/ServerSession.h"
#include "Session/SessionTokenObservable.h"
#include "Session/SessionTokenObserver.h"

namespace LockingTest
{
class SessionControl
{
public:
    virtual ~SessionControl() = default;
    // Tells every heartbeat observer the new state.
    virtual void SetConnected(bool connected) = 0;
};

class FakeSession : public CallableActor<Heartbeat, SessionTokenObservable, ServerSession, SessionControl>
{
public:
    explicit FakeSession(std::string token) : m_token(std::move(token)) {}

    void StopHeartbeat() override { SetConnected(false); }
    void RegisterObserver(std::shared_ptr<ActorRefBase> observer) override
    {
        if (m_heartbeatObservers.insert(observer).second)
            Async(MessagePriority::Normal, observer, &HeartbeatObserver::HeartbeatChanged, m_connected);
    }
    void DeregisterObserver(std::shared_ptr<ActorRefBase> observer) override { m_heartbeatObservers.erase(observer); }
    void RegisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) override
    {
        m_tokenObservers.insert(observer);
    }
    void DeregisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) override
    {
        m_tokenObservers.erase(observer);
    }
    std::string GetSessionToken() const override { return m_token; }

    void SetConnected(bool connected) override
    {
        m_connected = connected;
        for (const auto& observer : m_heartbeatObservers)
            Async(MessagePriority::Normal, observer, &HeartbeatObserver::HeartbeatChanged, connected);
    }

private:
    std::string m_token;
    bool m_connected = true;
    std::set<std::shared_ptr<ActorRefBase>> m_heartbeatObservers;
    std::set<std::shared_ptr<ActorRefBase>> m_tokenObservers;
};

class ManualClock : public KeyRangeLocking::LockWaitClock
{
public:
    TimePoint Now() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }

    void Pause(const ResumableActor& actor, std::chrono::milliseconds pause) const override
    {
        std::shared_ptr<FutureMessage> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pauses.push_back(pause);
            m_now += pause;
            if (static_cast<int>(m_pauses.size()) == m_holdAt)
            {
                auto promise = std::make_unique<PromiseMessage>(actor.GetSelfWeak());
                promise->SetPriority(actor.GetCurrentPriority());
                held = promise->GetFuture();
                held->SetPriority(actor.GetCurrentPriority());
                m_heldPromise = std::move(promise);
                m_heldActor = actor.GetSelf();
            }
        }
        m_changed.notify_all();
        if (held)
            actor.Await(held);
        else
            actor.AwaitFor(actor.GetCurrentPriority(), 0);
    }

    // Moves the time on (the hub's table reads the same clock).
    void Advance(std::chrono::milliseconds step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now += step;
    }
    // The proxy's `n`th pause (from 1) is held until Release.
    void HoldAt(int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdAt = n;
    }
    // Waits (bounded) until the held pause has begun.
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_heldPromise != nullptr; });
    }
    // Ends the held pause (nothing when none is held).
    void Release()
    {
        std::unique_ptr<PromiseMessage> promise;
        std::shared_ptr<ActorRefBase> actor;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            promise = std::move(m_heldPromise);
            actor = std::move(m_heldActor);
        }
        if (!promise || !actor)
            return;
        promise->GetFuture()->Complete(nullptr);
        actor->Tell(std::move(promise), nullptr);
    }
    std::vector<std::chrono::milliseconds> Pauses() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pauses;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    // Any fixed origin: only differences are read.
    mutable TimePoint m_now = TimePoint() + std::chrono::hours(1);
    mutable std::vector<std::chrono::milliseconds> m_pauses;
    int m_holdAt = 0;
    mutable std::unique_ptr<PromiseMessage> m_heldPromise;
    mutable std::shared_ptr<ActorRefBase> m_heldActor;
};
} // namespace LockingTest
