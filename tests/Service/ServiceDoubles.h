#pragma once
// The client side of the service tests:
//   RecordingSession  a session actor (Heartbeat, SessionTokenObservable, ServerSession) that records every
//                     call a proxy makes on it and lets the test change the connection state and the token
//   EchoProxy         a concrete ProxyBase over the test hub's TestService: Echo sends the payload and
//                     returns the echoed one
//   RecordingClient   an actor that sends hand-built requests and keeps the responses it receives

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Actors/ActorStoppedException.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "Service/ProxyBase.h"
#include "TestPayload.pb.h"

namespace ServiceTest
{
// What happened at the session double, in order; read from the test thread.
struct SessionLog
{
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    mutable std::mutex mutex;
    std::vector<std::string> events;
};

class SessionControl
{
public:
    virtual ~SessionControl() = default;
    // Tells every heartbeat observer the new state.
    virtual void SetConnected(bool connected) = 0;
    // Tells every token observer the new token (priority 5).
    virtual void SetToken(std::string token) = 0;
    virtual void FailDeregistrations() = 0;
};

class RecordingSession : public CallableActor<Heartbeat, SessionTokenObservable, ServerSession, SessionControl>
{
public:
    RecordingSession(std::shared_ptr<SessionLog> log, std::string token)
        : m_log(std::move(log)), m_token(std::move(token))
    {
    }

    void StopHeartbeat() override { SetConnected(false); }
    void RegisterObserver(std::shared_ptr<ActorRefBase> observer) override
    {
        m_log->Add("RegisterObserver");
        if (m_heartbeatObservers.insert(observer).second)
            Async(MessagePriority::Normal, observer, &HeartbeatObserver::HeartbeatChanged, m_connected);
    }
    void DeregisterObserver(std::shared_ptr<ActorRefBase> observer) override
    {
        m_log->Add("DeregisterObserver");
        if (m_failDeregistrations)
            VELOR_THROW(InvalidStateException("session gone"));
        m_heartbeatObservers.erase(observer);
    }
    void RegisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) override
    {
        m_log->Add("RegisterForSessionTokenChange");
        m_tokenObservers.insert(observer);
    }
    void DeregisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) override
    {
        m_log->Add("DeregisterForSessionTokenChange");
        if (m_failDeregistrations)
            VELOR_THROW(InvalidStateException("session gone"));
        m_tokenObservers.erase(observer);
    }
    std::string GetSessionToken() const override
    {
        m_log->Add("GetSessionToken");
        return m_token;
    }

    void SetConnected(bool connected) override
    {
        m_connected = connected;
        for (const auto& observer : m_heartbeatObservers)
            Async(MessagePriority::Normal, observer, &HeartbeatObserver::HeartbeatChanged, connected);
    }
    void SetToken(std::string token) override
    {
        m_token = token;
        for (const auto& observer : m_tokenObservers)
            Async(MessagePriority::High, observer, &SessionTokenObserver::OnSessionTokenChanged, token);
    }
    void FailDeregistrations() override { m_failDeregistrations = true; }

    // Forgets the observers: a proxy whose deregistration could not reach this session holds it as its
    // heartbeat provider, and the two references would keep both actors alive after the system stops.
    void OnStop() override
    {
        m_heartbeatObservers.clear();
        m_tokenObservers.clear();
        CallableActorBase::OnStop();
    }

private:
    std::shared_ptr<SessionLog> m_log;
    std::string m_token;
    bool m_connected = true;
    bool m_failDeregistrations = false;
    std::set<std::shared_ptr<ActorRefBase>> m_heartbeatObservers;
    std::set<std::shared_ptr<ActorRefBase>> m_tokenObservers;
};

class EchoApi
{
public:
    virtual ~EchoApi() = default;
    virtual std::string Echo(std::string payload, int64_t timeoutMs) = 0;
    virtual void LimitTimeouts(int64_t limitMs) = 0;
    virtual std::string Token() = 0;
    virtual bool Connected() = 0;
};

class EchoProxy : public ProxyBase<EchoApi>
{
public:
    EchoProxy(ActorRef service, ActorRef heartbeat, ActorRef token,
              uint32_t requestLimit = Throttler::UNLIMITED_REQUESTS,
              std::chrono::milliseconds checkPeriod = std::chrono::milliseconds(5))
        : ProxyBase(std::move(service), std::move(heartbeat), std::move(token),
                    Throttler::ThrottlerParams{requestLimit, Throttler::UNLIMITED_RATE, Throttler::DEFAULT_CUSHION, 2},
                    checkPeriod)
    {
    }

    std::string Echo(std::string payload, int64_t timeoutMs) override
    {
        std::unique_ptr<RequestMessage> request = SetupRequestMsg();
        request->Proto().MutableExtension(HubTest::TestRequestMsg::testRequest)->set_payload(payload);
        std::unique_ptr<ResponseMessage> response =
            SendAndAwait(std::move(request), std::chrono::milliseconds(timeoutMs));
        return response->Proto().GetExtension(HubTest::TestResponseMsg::testResponse).payload();
    }
    void LimitTimeouts(int64_t limitMs) override { SetTimeoutLimit(std::chrono::milliseconds(limitMs)); }
    std::string Token() override { return GetSessionToken(); }
    bool Connected() override { return IsConnected(); }
};

// The responses a RecordingClient received, read by the test thread.
struct Inbox
{
    // Waits (bounded, so that a broken test fails instead of hanging) for the n-th response.
    ResponseMessage* WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return responses.size() >= n; }))
            return nullptr;
        return responses[n - 1].get();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return responses.size();
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::unique_ptr<ResponseMessage>> responses;
};

class ClientControl
{
public:
    virtual ~ClientControl() = default;
    virtual void Send(ActorRef service, std::shared_ptr<RequestMessage> request) = 0;
};

// Sends requests built by the test (with this actor as their sender) and keeps every response.
class RecordingClient : public CallableActor<ClientControl>
{
public:
    explicit RecordingClient(std::shared_ptr<Inbox> inbox) : m_inbox(std::move(inbox)) {}

    void Send(ActorRef service, std::shared_ptr<RequestMessage> request) override
    {
        auto message = std::make_unique<RequestMessage>();
        message->Proto() = request->Proto();
        message->SetSender(GetSelf());
        service->Tell(std::move(message), GetHost());
    }

    void OnReceive(std::unique_ptr<Message> message) override
    {
        if (dynamic_cast<ResponseMessage*>(message.get()))
        {
            std::lock_guard<std::mutex> lock(m_inbox->mutex);
            m_inbox->responses.emplace_back(static_cast<ResponseMessage*>(message.release()));
            m_inbox->arrived.notify_all();
            return;
        }
        CallableActor<ClientControl>::OnReceive(std::move(message));
    }

private:
    std::shared_ptr<Inbox> m_inbox;
};
// Waits for a state another thread reaches (bounded, so that a broken test fails instead of hanging).
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A session record of the given principal.
inline SessionInfo Principal(const std::string& principal)
{
    SessionInfo info;
    info.principalId = principal;
    return info;
}

// "<type>: <text>" of a failed call, "ok: <payload>" of a successful one.
template <class F> std::string Outcome(F&& call)
{
    try
    {
        return "ok: " + call();
    }
    catch (const TimeoutException& e)
    {
        return std::string("Timeout: ") + GetExceptionInnerWhat(e);
    }
    catch (const TransportException& e)
    {
        return std::string("Transport: ") + GetExceptionInnerWhat(e);
    }
    catch (const ActorStoppedException& e)
    {
        return std::string("ActorStopped: ") + GetExceptionInnerWhat(e);
    }
    catch (const ClientVersionException& e)
    {
        return std::string("ClientVersion: ") + GetExceptionInnerWhat(e);
    }
    catch (const InvalidStateWithErrorException& e)
    {
        auto* response = dynamic_cast<ResponseMessage*>(e.GetResponse().get());
        return std::string("InvalidStateWithError: ") + GetExceptionInnerWhat(e) +
               (response ? " (response " + std::to_string(response->Proto().error().code()) + ")" : " (no response)");
    }
    catch (const InvalidStateException& e)
    {
        return std::string("InvalidState: ") + GetExceptionInnerWhat(e);
    }
    catch (const InternalErrorException& e)
    {
        return std::string("InternalError: ") + GetExceptionInnerWhat(e);
    }
    catch (const IoException& e)
    {
        return std::string("Io: ") + GetExceptionInnerWhat(e);
    }
    catch (const InvalidKeyException& e)
    {
        return std::string("InvalidKey: ") + GetExceptionInnerWhat(e);
    }
    catch (const InvalidArgumentException& e)
    {
        return std::string("InvalidArgument: ") + GetExceptionInnerWhat(e);
    }
    catch (const UnauthorizedException& e)
    {
        return std::string("Unauthorized: ") + GetExceptionInnerWhat(e);
    }
    catch (const EpochServiceException& e)
    {
        return std::string("Epoch: ") + GetExceptionInnerWhat(e);
    }
    catch (const TerminateClientException& e)
    {
        return std::string("TerminateClient: ") + GetExceptionInnerWhat(e);
    }
    catch (const UnknownException& e)
    {
        return std::string("Unknown: ") + GetExceptionInnerWhat(e);
    }
    catch (const std::exception& e)
    {
        return std::string("other: ") + e.what();
    }
}

} // namespace ServiceTest
