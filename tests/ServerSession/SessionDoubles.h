#pragma once
// The world of a session actor under test, all of it recorded:
//   ManualClock      the session's clock: its own time, and the messages the session scheduled, which the
//                    test delivers (FireNext, Fire) and waits for as external calls
//   ScriptedHost     the hub host: a settable active path, a TryConnect that can bring the path up, a
//                    reading that can throw
//   HubDouble        the session proxy, authentication proxy, volmark login control and discoverer as one
//                    scripted peer: every call is appended to `calls`, each operation can be told to fail
//                    once, and calls can be held until released
//   ObserverActor    a heartbeat and session token observer that records what it is told
//
// The doubles' state is guarded by mutexes: the session calls them on actor threads, the test reads them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Poco/JWT/Token.h>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ConditionVariable.h"
#include "Actors/ExternCall.h"
#include "Actors/ExternalQuery.h"
#include "Common/Exception/CommonExceptions.h"
#include "Node/ServerInfoDiscovererBase.h"
#include "Service/ServiceExceptions.h"
#include "Session/Heartbeat.h"
#include "Session/HeartbeatAux.h"
#include "Session/ServerSession/AuthProxyBase.h"
#include "Session/ServerSession/ServerSessionClock.h"
#include "Session/ServerSession/ServerSessionHost.h"
#include "Session/ServerSession/SessionProxyBase.h"
#include "Session/SessionTokenObserver.h"
#include "Session/VolmarkLoginControl.h"

namespace SessionTest
{
// A compact JWT with the given subject and a serial claim (never signed: the session does not check).
inline std::string MakeJwt(const std::string& subject, int serial)
{
    Poco::JWT::Token token;
    token.setSubject(subject);
    token.payload().set("n", serial);
    return token.toString();
}

// --- the clock ---

class ManualClock : public ServerSessionClock
{
public:
    enum class Kind
    {
        Check,
        Renewal,
        StopWait,
    };
    // What the session scheduled (the message itself stays in the clock until fired).
    struct Timer
    {
        Kind kind = Kind::StopWait;
        int64_t delayMs = 0;
        uint64_t dueMs = 0;
        unsigned long long generation = 0; // of a renewal
        MessagePriority priority = MessagePriority::Normal;
    };

    uint64_t MonotonicMicros() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nowMs * 1000;
    }
    void ScheduleAfter(const Actor&, int64_t milliseconds, std::shared_ptr<ActorRefBase> target,
                       std::unique_ptr<Message> message) const override
    {
        Entry entry;
        entry.timer.delayMs = milliseconds;
        if (auto* query = message->AsQuery())
        {
            auto* call = static_cast<MethodCall<HeartbeatAux>*>(query->PeekQuestion()->AsMethodCall());
            entry.timer.priority = call->GetPriority();
            Probe probe;
            call->CallMethod(&probe); // reads which operation it is, and its generation
            entry.timer.kind = probe.renewal ? Kind::Renewal : Kind::Check;
            entry.timer.generation = probe.generation;
        }
        entry.target = std::move(target);
        entry.message = std::move(message);
        std::lock_guard<std::mutex> lock(m_mutex);
        entry.timer.dueMs = m_nowMs + static_cast<uint64_t>(std::max<int64_t>(milliseconds, 0));
        m_entries.push_back(std::move(entry));
        m_changed.notify_all();
    }

    uint64_t Now() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nowMs;
    }
    void Advance(uint64_t ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nowMs += ms;
    }
    std::vector<Timer> Pending(std::optional<Kind> kind = std::nullopt) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Timer> out;
        for (const Entry& entry : m_entries)
            if (!kind || entry.timer.kind == *kind)
                out.push_back(entry.timer);
        return out;
    }
    std::optional<Timer> Find(Kind kind) const
    {
        std::vector<Timer> timers = Pending(kind);
        if (timers.empty())
            return std::nullopt;
        return timers.front();
    }
    // Waits (bounded) until a timer of `kind` is pending.
    bool WaitFor(Kind kind, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit,
                                  [&]
                                  {
                                      return std::any_of(m_entries.begin(), m_entries.end(),
                                                         [&](const Entry& entry) { return entry.timer.kind == kind; });
                                  });
    }

    // Takes the first pending timer of `kind` (for a renewal: of that generation when given) out of the
    // clock, moves the time up to its due time and delivers it; a call is made as a blocking external
    // call, so that the session has fully handled it (its logins included) on return. False when no such
    // timer is pending.
    bool Fire(Kind kind, std::optional<unsigned long long> generation = std::nullopt)
    {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it =
                std::find_if(m_entries.begin(), m_entries.end(),
                             [&](const Entry& e)
                             { return e.timer.kind == kind && (!generation || e.timer.generation == *generation); });
            if (it == m_entries.end())
                return false;
            entry = std::move(*it);
            m_entries.erase(it);
            m_nowMs = std::max(m_nowMs, entry.timer.dueMs);
        }
        auto* query = entry.message->AsQuery();
        if (!query)
        {
            entry.target->Tell(std::move(entry.message), nullptr);
            return true;
        }
        auto external = std::make_unique<ExternalQuery<void>>(query->GetQuestion());
        std::future<void> done = external->GetStdFuture();
        entry.target->Tell(std::move(external), nullptr);
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            throw std::runtime_error("the session did not handle its timer");
        done.get();
        return true;
    }

private:
    struct Entry
    {
        Timer timer;
        std::shared_ptr<ActorRefBase> target;
        std::unique_ptr<Message> message;
    };
    struct Probe : HeartbeatAux
    {
        bool GetConnectionStatus() const override { return false; }
        void CheckConnectionStatus() override {}
        void RequestTokenRenewal(unsigned long long value) override
        {
            renewal = true;
            generation = value;
        }
        bool renewal = false;
        unsigned long long generation = 0;
    };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    uint64_t m_nowMs = 1000000;
    mutable std::vector<Entry> m_entries;
};

// --- the host ---

class ScriptedHost : public ServerSessionHost
{
public:
    TcpConnectionInfo GetActivePath() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_throwNext)
        {
            m_throwNext = false;
            throw std::runtime_error("path unreadable");
        }
        TcpConnectionInfo info;
        if (m_connected)
        {
            info.state = TcpConnectionState::Connected;
            info.origin = TcpConnectionOrigin::Local;
            info.localEndpoint = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), m_port);
            info.remoteEndpoint = RemoteTcpEndpoint(
                "127.0.0.1:443", boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 443));
        }
        else
        {
            info.state = m_downState;
        }
        return info;
    }
    void TryConnect() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_tryConnects;
        if (m_connectOnTry)
            m_connected = true;
    }

    void Set(bool connected, uint16_t port = 50000, TcpConnectionState downState = TcpConnectionState::Disconnected)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = connected;
        m_port = port;
        m_downState = downState;
    }
    void ConnectOnTry(bool value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connectOnTry = value;
    }
    void ThrowNext()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_throwNext = true;
    }
    int TryConnects() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tryConnects;
    }

private:
    mutable std::mutex m_mutex;
    bool m_connected = false;
    uint16_t m_port = 50000;
    TcpConnectionState m_downState = TcpConnectionState::Disconnected;
    bool m_connectOnTry = false;
    mutable bool m_throwNext = false;
    int m_tryConnects = 0;
};

// --- the hub's side and the identity actor ---

enum class Outcome
{
    Ok,
    Fail,         // IoException "hub failure"
    Unauthorized, // UnauthorizedException "refused by hub"
    Empty,        // an empty answer (no tokens)
};

// The scripted peer behind all four doubles. Operation names: "Login", "LegacyLogin", "Init", "Proof",
// "RenewTokens", "ServerLogin", "GetActiveVolmarkToken", "DiscoverServerInfo".
struct HubState
{
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::map<std::string, Outcome> failNext;
    std::map<std::string, int> holdNext; // calls of the operation to hold before answering
    int held = 0;
    int sessionSerial = 0;
    int tokenSerial = 0;
    std::string loginKind = "SCRAM";
    std::string volmarkToken = "volmark-1";

    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        changed.notify_all();
    }
    Outcome Take(const std::string& op)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = failNext.find(op);
        if (it == failNext.end())
            return Outcome::Ok;
        Outcome outcome = it->second;
        failNext.erase(it);
        return outcome;
    }
    void FailNext(const std::string& op, Outcome outcome)
    {
        std::lock_guard<std::mutex> lock(mutex);
        failNext[op] = outcome;
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }
    // Waits (bounded) until `count` calls are held.
    bool WaitHeld(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return held >= count; });
    }
};

inline void Raise(Outcome outcome)
{
    if (outcome == Outcome::Fail)
        VELOR_THROW(IoException("hub failure"));
    if (outcome == Outcome::Unauthorized)
        VELOR_THROW(UnauthorizedException("refused by hub"));
}

class HubControl
{
public:
    virtual ~HubControl() = default;
    // Answers every held call.
    virtual void ReleaseHeld() = 0;
    // Does nothing: asked at priority 0, it returns once every call of that priority queued before it
    // (the session's fired discoveries) was handled.
    virtual void Sync() = 0;
};

class HubDouble : public CallableActor<SessionProxyBase, AuthProxyBase, Auth::VolmarkLoginControl,
                                       ServerInfoDiscovererBase, HubControl>
{
public:
    explicit HubDouble(std::shared_ptr<HubState> state) : m_state(std::move(state)) {}

    std::string Login(const SecureString& volmarkToken) override
    {
        m_state->Record("Login " + std::string(volmarkToken.begin(), volmarkToken.end()));
        return SessionToken("Login");
    }
    std::string LegacyLogin(const UserTokens& tokens) override
    {
        m_state->Record("LegacyLogin " + std::string(tokens.idToken.begin(), tokens.idToken.end()) + " " +
                        std::string(tokens.accessToken.begin(), tokens.accessToken.end()));
        return SessionToken("LegacyLogin");
    }
    std::unique_ptr<AuthChallengeParams> Init(const AuthInitParams& init) override
    {
        m_state->Record("Init " + init.userName);
        HoldIfAsked("Init");
        Raise(m_state->Take("Init"));
        auto challenge = std::make_unique<AuthChallengeParams>();
        std::lock_guard<std::mutex> lock(m_state->mutex);
        challenge->loginKind = m_state->loginKind;
        challenge->nonce = init.clientNonce + "hub";
        return challenge;
    }
    std::unique_ptr<AuthCompletedParams> Proof(const AuthProofParams&) override
    {
        m_state->Record("Proof");
        const Outcome outcome = m_state->Take("Proof");
        Raise(outcome);
        auto completed = std::make_unique<AuthCompletedParams>();
        if (outcome == Outcome::Empty)
            return completed;
        const int serial = NextTokenSerial();
        completed->idToken = MakeJwt("alice", serial);
        completed->refreshToken = MakeJwt("alice-refresh", serial);
        return completed;
    }
    TokensParams RenewTokens(const RenewTokensParams& renewal) override
    {
        Poco::JWT::Token refresh(renewal.refreshToken);
        m_state->Record("RenewTokens " + std::to_string(refresh.payload().getValue<int>("n")));
        HoldIfAsked("RenewTokens");
        const Outcome outcome = m_state->Take("RenewTokens");
        Raise(outcome);
        TokensParams tokens;
        const int serial = NextTokenSerial();
        tokens.idToken = MakeJwt("alice", serial);
        tokens.refreshToken = MakeJwt("alice-refresh", serial);
        return tokens;
    }
    void ServerLogin(const Auth::CryptoCredentials&) override
    {
        m_state->Record("ServerLogin");
        Raise(m_state->Take("ServerLogin"));
    }
    SecureString GetActiveVolmarkToken() override
    {
        m_state->Record("GetActiveVolmarkToken");
        Raise(m_state->Take("GetActiveVolmarkToken"));
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return SecureString(m_state->volmarkToken.begin(), m_state->volmarkToken.end());
    }
    ServerInfo DiscoverServerInfo() override
    {
        m_state->Record("DiscoverServerInfo");
        return {};
    }
    ServerInfo GetCurrentServerInfo() override { return {}; }
    void Sync() override {}
    void ReleaseHeld() override
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->held = 0;
        }
        m_release.NotifyAll();
    }

private:
    std::string SessionToken(const std::string& op)
    {
        HoldIfAsked(op);
        Raise(m_state->Take(op));
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return "session-" + std::to_string(++m_state->sessionSerial);
    }
    int NextTokenSerial()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return ++m_state->tokenSerial;
    }
    void HoldIfAsked(const std::string& op)
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            auto it = m_state->holdNext.find(op);
            if (it == m_state->holdNext.end() || it->second == 0)
                return;
            --it->second;
            ++m_state->held;
            m_state->changed.notify_all();
        }
        m_release.Await();
    }

    std::shared_ptr<HubState> m_state;
    ConditionVariable m_release;
};

// --- observers ---

class ObserverProbe
{
public:
    virtual ~ObserverProbe() = default;
    // What the observer was told so far: "hb 1", "hb 0", "token <t>".
    virtual std::vector<std::string> Events() = 0;
};

class ObserverActor : public CallableActor<HeartbeatObserver, SessionTokenObserver, ObserverProbe>
{
public:
    void HeartbeatChanged(bool alive) override { m_events.push_back(alive ? "hb 1" : "hb 0"); }
    void OnSessionTokenChanged(const std::string& token) override { m_events.push_back("token " + token); }
    std::vector<std::string> Events() override { return std::exchange(m_events, {}); }

private:
    std::vector<std::string> m_events;
};

// The observer's events since the last read. Asked at the priority of the session's heartbeat notices
// (those of a call at priority 0): one queue of the mailbox, first in first out, so every notice the
// session sent before this call has been handled first.
inline std::vector<std::string> TakeEvents(const ActorRef& observer)
{
    return ExternCall(MessagePriority::Normal, observer, &ObserverProbe::Events);
}
} // namespace SessionTest
