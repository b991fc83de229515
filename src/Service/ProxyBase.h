#pragma once
// ProxyBase<I, Further...>: the local actor that stands for one hub service. A concrete proxy implements
// I (and any further interfaces); each of its operations builds a request with SetupRequestMsg, puts its
// payload extension in, calls SendAndAwait and reads the payload of the response.
//
//   concrete op ── SetupRequestMsg ── SendAndAwait ──> Send ── throttler ──> SendAndAwaitInternal
//                                                        │                     │ Tell(remoteService)
//                                         pending[id] = {promise, future,      │ Await(promise's future)
//                                                        deadline}             │
//   ResponseMessage ──> OnReceive ── ResumeOperation ── CompletePromise ── Tell(promise, self) ─┘
//   CheckTimeout (every checkPeriod while calls are pending) ── TimeoutException
//   HeartbeatChanged(false) ── FailAll(TransportException);   OnStop ── FailAll(ActorStoppedException)
//
// Request ids: the first is v * 2^32 for a random 32-bit v drawn once per proxy, then consecutive.
// Field 6 (session token) is written whenever a session token provider is set, even when the token is
// still empty; field 2 only for a priority other than 0. A response is matched by its id; one whose call
// timed out, failed or never existed is logged and dropped. Code 8 logs at fatal level, hands the text to
// RequestTermination (a hook: the library never signals its host) and fails the call with
// TerminateClientException.
//
// All state belongs to the proxy actor: interface calls, responses, promises and timer messages are
// messages in its mailbox. SendAndAwait may only be called on the proxy's own coroutine.

#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>

#include "Actors/ActorStoppedException.h"
#include "Actors/CallableActor.h"
#include "Actors/FutureMessage.h"
#include "Actors/FutureRef.h"
#include "Actors/PromiseMessage.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "Actors/Throttler.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Service/ServiceExceptions.h"
#include "Session/Heartbeat.h"
#include "Session/ServerSession.h"
#include "Session/SessionTokenObservable.h"
#include "Session/SessionTokenObserver.h"

class ProxyInternal
{
public:
    virtual ~ProxyInternal() = default;
    // The throttled step of a call: sends the request (unless its call already ended) and awaits the
    // promise's future.
    virtual std::unique_ptr<ResponseMessage> SendAndAwaitInternal(std::unique_ptr<RequestMessage> request,
                                                                  std::shared_ptr<FutureMessage> future) = 0;
};

class TimeoutMonitor
{
public:
    virtual ~TimeoutMonitor() = default;
    virtual void CheckTimeout() = 0;
    virtual void SetTimeoutLimit(const std::chrono::milliseconds& limit) = 0;
};

namespace ProxyDetail
{
inline constexpr const char* CONNECTION_LOST_TEXT = "Failed to establish connection to the Nimbrel Volmarks service.";
inline constexpr const char* TIMED_OUT_TEXT = "Call to the Nimbrel Volmarks service timed out.";

// The exception an error response's code selects, wrapped, as an exception pointer. The response is kept
// whole by the code 5 exception.
std::exception_ptr CreateException(std::unique_ptr<ResponseMessage> response);
// False, after the error line, when this client is newer (major.minor) than the responding server.
bool CheckCompatibleVersions(const ResponseMessage& response, const Logger& logger);
// The server version of a response: fields 4, 5 and 6.
ExecutableVersion::SemVer ServerVersion(const ResponseMessage& response);
// One 32-bit seed read from /dev/urandom (std::random_device when it cannot be read).
uint32_t ReadSeed();
std::string Hex(uint64_t value);
} // namespace ProxyDetail

template <class I, class... Further>
class ProxyBase
    : public CallableActor<I, Further..., ProxyInternal, TimeoutMonitor, HeartbeatObserver, SessionTokenObserver>
{
public:
    using Milliseconds = std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;

    // One pending call.
    struct RequestContext
    {
        std::unique_ptr<PromiseMessage> promise;
        std::shared_ptr<FutureMessage> future;
        Clock::time_point deadline;
    };

    ProxyBase(std::shared_ptr<ActorRefBase> remoteService, std::shared_ptr<ActorRefBase> heartbeatProvider,
              std::shared_ptr<ActorRefBase> sessionTokenProvider, Throttler::ThrottlerParams throttlerParams,
              Milliseconds checkPeriod)
        : m_remoteService(std::move(remoteService)), m_heartbeatProvider(std::move(heartbeatProvider)),
          m_sessionTokenProvider(std::move(sessionTokenProvider)), m_idGenerator(ProxyDetail::ReadSeed()),
          m_checkPeriod(checkPeriod),
          m_throttler(std::make_shared<Throttler>(static_cast<ResumableActor*>(this), throttlerParams))
    {
        m_nextRequestId = static_cast<uint64_t>(m_idGenerator()) << 32;
    }

    // --- for the concrete proxy (on its own coroutine) ---

    std::unique_ptr<RequestMessage> SetupRequestMsg()
    {
        auto request = std::make_unique<RequestMessage>();
        request->SetSender(this->GetSelf());
        ServiceBaseProto::RequestMsg& proto = request->Proto();
        proto.set_requestid(m_nextRequestId++);
        const ExecutableVersion::SemVer& version = ExecutableVersion::current.GetSemVer();
        proto.set_versionmajor(version.major);
        proto.set_versionminor(version.minor);
        proto.set_versionpatch(version.patch);
        if (m_sessionTokenProvider)
            proto.set_sessiontoken(m_sessionToken);
        const MessagePriority priority = this->GetCurrentPriority();
        if (priority != MessagePriority::Normal)
        {
            request->SetPriority(priority);
            proto.set_priority(static_cast<int32_t>(priority));
        }
        return request;
    }

    std::unique_ptr<ResponseMessage> SendAndAwait(std::unique_ptr<RequestMessage> request, Milliseconds timeout)
    {
        VELOR_PROFILE_FUNCTION();
        return this->Await(Send(std::move(request), timeout));
    }

    // TransportException, sending nothing, while the hub connection is reported lost.
    FutureRef<std::unique_ptr<ResponseMessage>> Send(std::unique_ptr<RequestMessage> request, Milliseconds timeout)
    {
        if (!m_connected)
            VELOR_THROW(TransportException(ProxyDetail::CONNECTION_LOST_TEXT));
        request->Proto().set_timeoutms(static_cast<uint64_t>(timeout.count()));
        const uint64_t requestId = request->Proto().requestid();
        auto promise = std::make_unique<PromiseMessage>(std::weak_ptr<ActorRefBase>(m_remoteService));
        std::shared_ptr<FutureMessage> promised = promise->GetFuture();
        const MessagePriority priority = this->GetCurrentPriority();
        promise->SetPriority(priority);
        promised->SetPriority(priority);
        auto future = m_throttler->Async(Throttler::ExecParams{priority, 0, 0}, {}, this->GetSelf(),
                                         &ProxyInternal::SendAndAwaitInternal, std::move(request), promised);
        SetUpFuture(requestId, std::move(promise), future, timeout);
        return future;
    }

    // --- hooks ---

    virtual bool CheckCompatibleVersions(const ResponseMessage& response) const
    {
        return ProxyDetail::CheckCompatibleVersions(response, this->GetLogger());
    }
    virtual bool IsSuccess(ServiceBaseProto::ResponseError_ErrorCode code) const
    {
        return code == ServiceBaseProto::ResponseError_ErrorCode_SUCCESS;
    }

    // --- interface operations ---

    std::unique_ptr<ResponseMessage> SendAndAwaitInternal(std::unique_ptr<RequestMessage> request,
                                                          std::shared_ptr<FutureMessage> future) override
    {
        VELOR_PROFILE_FUNCTION();
        // A call that timed out or failed while it waited in the throttler is not sent.
        if (!future->IsReady())
            m_remoteService->Tell(std::move(request), this->GetHost());
        std::unique_ptr<Message> result = this->Await(future);
        return std::unique_ptr<ResponseMessage>(static_cast<ResponseMessage*>(result.release()));
    }

    void CheckTimeout() override
    {
        const Clock::time_point now = Clock::now();
        for (auto it = m_pendingRequests.begin(); it != m_pendingRequests.end();)
        {
            if (it->second.deadline > now)
            {
                ++it;
                continue;
            }
            RequestContext context = std::move(it->second);
            it = m_pendingRequests.erase(it);
            const TimeoutException timeout(this->GetSelf()->GetName() + ": " + ProxyDetail::TIMED_OUT_TEXT);
            m_throttler->Fail(context.future.get(), timeout);
            Reject(std::move(context.promise),
                   std::make_exception_ptr(MakeExceptionWrapper(timeout, __PRETTY_FUNCTION__, __FILE__, __LINE__)));
        }
        if (!m_pendingRequests.empty())
            ScheduleCheck();
        else
            m_timerArmed = false;
    }

    void SetTimeoutLimit(const Milliseconds& limit) override
    {
        const Clock::time_point bound = Clock::now() + limit;
        for (auto& [id, context] : m_pendingRequests)
            context.deadline = std::min(context.deadline, bound);
        m_timeoutLimit = limit;
    }

    void HeartbeatChanged(bool alive) override
    {
        m_connected = alive;
        if (!alive)
            FailAll(TransportException(ProxyDetail::CONNECTION_LOST_TEXT));
    }

    void OnSessionTokenChanged(const std::string& token) override { m_sessionToken = token; }

    // --- actor operations ---

    void OnReceive(std::unique_ptr<Message> message) override
    {
        if (dynamic_cast<ResponseMessage*>(message.get()))
        {
            ResumeOperation(std::unique_ptr<ResponseMessage>(static_cast<ResponseMessage*>(message.release())));
            return;
        }
        if (!this->HandleAllInterfaces(message.get()))
            this->UnknownMessageHandler(std::move(message));
    }

    void OnStart() override
    {
        RegisterForHeartbeat();
        RegisterForSessionTokenProvider();
        if (m_sessionTokenProvider)
            OnSessionTokenChanged(
                this->Await(this->GetCurrentPriority(), m_sessionTokenProvider, &ServerSession::GetSessionToken));
    }

    void OnStop() override
    {
        DeregisterForSessionTokenProvider();
        DeregisterForHeartbeat();
        CallableActorBase::OnStop();
        FailAll(ActorStoppedException());
    }

    // --- read by tests and status views ---

    uint64_t GetNextRequestId() const { return m_nextRequestId; }
    size_t GetPendingCount() const { return m_pendingRequests.size(); }
    bool IsConnected() const { return m_connected; }
    const std::string& GetSessionToken() const { return m_sessionToken; }
    const std::shared_ptr<ActorRefBase>& GetRemoteService() const { return m_remoteService; }
    const std::shared_ptr<Throttler>& GetThrottler() const { return m_throttler; }

protected:
    template <class E> void FailAll(const E& exception)
    {
        m_throttler->FailAll(exception);
        auto pending = std::move(m_pendingRequests);
        m_pendingRequests.clear();
        for (auto& [id, context] : pending)
            Reject(std::move(context.promise),
                   std::make_exception_ptr(MakeExceptionWrapper(exception, __PRETTY_FUNCTION__, __FILE__, __LINE__)));
    }

private:
    void SetUpFuture(uint64_t requestId, std::unique_ptr<PromiseMessage> promise, std::shared_ptr<FutureMessage> future,
                     Milliseconds timeout)
    {
        LOG_TRACE(this->GetLogger(), "Setting up request to ", m_remoteService->GetName(),
                  " reqId=", ProxyDetail::Hex(requestId));
        const Clock::time_point deadline = Clock::now() + std::min(m_timeoutLimit, timeout);
        m_pendingRequests[requestId] = RequestContext{std::move(promise), std::move(future), deadline};
        EnableTimer();
    }

    void EnableTimer()
    {
        if (m_timerArmed || m_checkPeriod.count() == 0)
            return;
        m_timerArmed = true;
        ScheduleCheck();
    }

    void ScheduleCheck()
    {
        this->AsyncAfter(this->GetCurrentPriority(), m_checkPeriod.count(), this->GetSelf(),
                         &TimeoutMonitor::CheckTimeout);
    }

    void ResumeOperation(std::unique_ptr<ResponseMessage> response)
    {
        const uint64_t requestId = response->Proto().requestid();
        LOG_TRACE(this->GetLogger(), "Received response from ", m_remoteService->GetName(),
                  " reqId=", ProxyDetail::Hex(requestId));
        auto it = m_pendingRequests.find(requestId);
        if (it == m_pendingRequests.end())
        {
            LOG_INFO(this->GetLogger(), "Response received by ", m_remoteService->GetName(), " with an invalid id ",
                     ProxyDetail::Hex(requestId), ", current id is ", ProxyDetail::Hex(m_nextRequestId));
            return;
        }
        std::unique_ptr<PromiseMessage> promise = std::move(it->second.promise);
        m_pendingRequests.erase(it);
        CompletePromise(std::move(response), std::move(promise));
    }

    void CompletePromise(std::unique_ptr<ResponseMessage> response, std::unique_ptr<PromiseMessage> promise)
    {
        const ServiceBaseProto::ResponseMsg& proto = response->Proto();
        // A response without a code (an unknown value is not stored) is never a success.
        const auto code = proto.has_error() && proto.error().has_code()
                              ? proto.error().code()
                              : ServiceBaseProto::ResponseError_ErrorCode_UNKNOWN_ERROR;
        if (code == ServiceBaseProto::ResponseError_ErrorCode_TERMINATE_CLIENT)
        {
            LOG_FATAL(this->GetLogger(), proto.error().message());
            RequestTerminationOf(proto.error().message());
        }
        if (!CheckCompatibleVersions(*response))
        {
            const ExecutableVersion::SemVer server = ProxyDetail::ServerVersion(*response);
            Reject(std::move(promise),
                   std::make_exception_ptr(MakeExceptionWrapper(
                       ClientVersionException(ExecutableVersion::current.GetSemVer(),
                                              ExecutableVersion::SemVer(server.major, server.minor, 0),
                                              "Incompatible client version."),
                       __PRETTY_FUNCTION__, __FILE__, __LINE__)));
            return;
        }
        if (IsSuccess(code) && proto.has_error() && proto.error().has_code())
        {
            std::shared_ptr<FutureMessage> future = promise->GetFuture();
            future->Complete(std::move(response));
            this->GetSelf()->Tell(std::move(promise), this->GetHost());
            return;
        }
        Reject(std::move(promise), ProxyDetail::CreateException(std::move(response)));
    }

    void Reject(std::unique_ptr<PromiseMessage> promise, std::exception_ptr error)
    {
        promise->GetFuture()->Fail(std::move(error));
        if (std::shared_ptr<ActorRefBase> self = this->GetSelf())
            self->Tell(std::move(promise), this->GetHost());
    }

    static void RequestTerminationOf(const std::string& reason);

    void RegisterForHeartbeat()
    {
        if (m_heartbeatProvider)
            this->Await(this->GetCurrentPriority(), m_heartbeatProvider, &Heartbeat::RegisterObserver, this->GetSelf());
    }

    void RegisterForSessionTokenProvider()
    {
        if (m_sessionTokenProvider)
            this->Await(MessagePriority::High, m_sessionTokenProvider,
                        &SessionTokenObservable::RegisterForSessionTokenChange, this->GetSelf());
    }

    void DeregisterForSessionTokenProvider()
    {
        if (!m_sessionTokenProvider)
            return;
        try
        {
            this->Await(MessagePriority::High, m_sessionTokenProvider,
                        &SessionTokenObservable::DeregisterForSessionTokenChange, this->GetSelf());
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(this->GetLogger(), "Failed to deregister the session token observer: ", e.what());
            m_sessionTokenProvider.reset();
        }
    }

    void DeregisterForHeartbeat()
    {
        if (!m_heartbeatProvider)
            return;
        try
        {
            this->Await(this->GetCurrentPriority(), m_heartbeatProvider, &Heartbeat::DeregisterObserver,
                        this->GetSelf());
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(this->GetLogger(), "Failed to deregister the hearbeat observer: ", e.what());
            m_heartbeatProvider.reset();
        }
    }

    std::shared_ptr<ActorRefBase> m_remoteService;
    std::shared_ptr<ActorRefBase> m_heartbeatProvider;
    std::shared_ptr<ActorRefBase> m_sessionTokenProvider;
    bool m_connected = true;
    std::string m_sessionToken;
    uint64_t m_nextRequestId = 0;
    std::unordered_map<uint64_t, RequestContext> m_pendingRequests;
    std::mt19937 m_idGenerator;
    bool m_timerArmed = false;
    Milliseconds m_checkPeriod;
    Milliseconds m_timeoutLimit{std::numeric_limits<Milliseconds::rep>::max()};
    std::shared_ptr<Throttler> m_throttler;
};

namespace ProxyDetail
{
void RequestTermination(const std::string& reason);
}

template <class I, class... Further> void ProxyBase<I, Further...>::RequestTerminationOf(const std::string& reason)
{
    ProxyDetail::RequestTermination(reason);
}
