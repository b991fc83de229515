#pragma once
// ServiceBase<A>: the serving end of the service envelope. It receives RequestMessages, checks the
// caller's version and session, hands each accepted request to the concrete service (ProcessRequest) and
// answers every request it refuses, and every request whose handling fails, with one error response to
// the request's sender (none when the request has no sender). Success responses are the concrete
// service's own: requestId, code 1000, the version fields and its payload extension.
//
//   OnReceive(request) ── CheckVersion ── CheckSession ──(refused: code 5 / 6, any other failure: 1)
//        └─ context filled (stage 2, session, authSupported, timeout, time) ── ProcessRequestSafe
//              stopping? ── code 5 "The service is stopping"
//              ProcessWithErrorHandling ── ProcessRequest ── throws? ── code by type, OnRequestFailed
//
// Version rules: key stack 2 serves clients above 2.0.3613, key stack 3 clients from 3.0.5894, any other
// key stack every client. A key stack 1 service of major 2 or later mimics the version of clients older
// than 1.27 in its error responses.
//
// The service runs as one resumable actor; OnReceive may suspend on the session-information service, so
// several requests can be active at once. OnStop refuses new work and waits for the active requests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Actors/CallableActor.h"
#include "Actors/ConditionVariable.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "Actors/Throttler.h"
#include "Common/BasicTypes/HandleProvider.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Service/ConditionFirewall.h"
#include "Service/ServiceExceptions.h"
#include "Service/SessionInfoManager.h"

class ExtraVersionCheckControl
{
public:
    virtual ~ExtraVersionCheckControl() = default;
    virtual Handle RegisterExtraVersionCheck(const std::function<void(ExecutableVersion::SemVer)>& check) = 0;
    virtual void DeregisterExtraVersionCheck(Handle handle) = 0;
};

// Identifies the request an error response answers.
struct RequestProcessorContext
{
    std::shared_ptr<ActorRefBase> sender;
    uint64_t requestId = 0;
    ExecutableVersion::SemVer clientVersion;

    static RequestProcessorContext Of(const RequestMessage& request);
};

class RequestProcessor
{
public:
    virtual ~RequestProcessor() = default;
    // The concrete service's handler; it owns the request.
    virtual void ProcessRequest(std::unique_ptr<RequestMessage> request) = 0;
    virtual void OnRequestFailed() {}
    // A standard exception the mapping does not know; true when the service answered it itself.
    virtual bool UnknownExceptionHandler(const RequestProcessorContext& context) { return false; }
};

struct ServiceParams
{
    KeyStackVersion keyStackVersion = KeyStackVersionUnknown;
    // The session-information service (SessionInfoManager); may be empty.
    std::shared_ptr<ActorRefBase> sessionInfoManager;
    // Named in the refusal of clients too old to authenticate.
    std::string downloadAddress = "https://www.nimbrel.com/download";
};

namespace ServiceDetail
{
inline const ExecutableVersion::SemVer AUTH_ENFORCED_MIN_VERSION{2, 3, 0};
inline const ExecutableVersion::SemVer CLIENT_TERMINATION_MIN_VERSION{2, 3, 4588};
inline const ExecutableVersion::SemVer MIN_REQUIRED_KEYSTACK2_CLIENT{2, 0, 3613};
inline const ExecutableVersion::SemVer MIN_REQUIRED_KEYSTACK3_CLIENT{3, 0, 5894};
inline const ExecutableVersion::SemVer NEW_MAJOR_VERSION_SEMANTIC{1, 27, 0};

// Throws ClientVersionException "The client is incompatible with this Volmark" for a refused version;
// otherwise warns (when asked) of a client newer than this program and runs the extra checks.
void ValidateClientCompatibility(KeyStackVersion keyStackVersion, const ExecutableVersion::SemVer& client, bool warn,
                                 const ConditionFirewall<ExecutableVersion::SemVer>& extraChecks, const Logger& logger);
bool ShouldMimicRequestVersion(KeyStackVersion keyStackVersion, const ExecutableVersion::SemVer& client);
std::unique_ptr<ResponseMessage> BuildErrorResponse(const RequestProcessorContext& context,
                                                    ServiceBaseProto::ResponseError_ErrorCode code,
                                                    const std::string& text, bool mimic);
} // namespace ServiceDetail

template <class A> class ServiceBase : public CallableActor<A, ExtraVersionCheckControl>, public RequestProcessor
{
public:
    using Code = ServiceBaseProto::ResponseError_ErrorCode;
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds DEFAULT_REQUEST_TIMEOUT{60000};

    ServiceBase(const ServiceParams& params, uint32_t requestLimit)
        : m_keyStackVersion(params.keyStackVersion), m_sessionInfoManager(params.sessionInfoManager),
          m_downloadAddress(params.downloadAddress),
          m_throttler(
              std::make_shared<Throttler>(static_cast<ResumableActor*>(this),
                                          Throttler::ThrottlerParams{requestLimit, Throttler::UNLIMITED_RATE, 0, 2}))
    {
    }

    void OnReceive(std::unique_ptr<Message> message) override
    {
        if (dynamic_cast<RequestMessage*>(message.get()))
        {
            Accept(std::unique_ptr<RequestMessage>(static_cast<RequestMessage*>(message.release())));
            return;
        }
        CallableActor<A, ExtraVersionCheckControl>::OnReceive(std::move(message));
    }

    void OnStart() override { m_stopping = false; }

    void OnStop() override
    {
        m_stopping = true;
        m_throttler->Stop();
        if (m_activeRequests.load() > 0)
            m_requestsDone.Await();
        m_stopping = false;
        Actor::OnStop();
    }

    Handle RegisterExtraVersionCheck(const std::function<void(ExecutableVersion::SemVer)>& check) override
    {
        return m_extraVersionChecks.Register(check);
    }
    void DeregisterExtraVersionCheck(Handle handle) override { m_extraVersionChecks.Deregister(handle); }

    virtual void CheckVersion(const RequestMessage& request) const
    {
        ValidateClientCompatibility(RequestProcessorContext::Of(request).clientVersion, true);
    }

    virtual bool ShouldMimicRequestVersion(const ExecutableVersion::SemVer& client) const
    {
        return ServiceDetail::ShouldMimicRequestVersion(m_keyStackVersion, client);
    }

    virtual Milliseconds GetRequestTimeout(const RequestMessage& request) const
    {
        const uint64_t timeout = request.Proto().timeoutms();
        return timeout == 0 ? DEFAULT_REQUEST_TIMEOUT : Milliseconds(static_cast<Milliseconds::rep>(timeout));
    }

    virtual bool ShouldIgnoreInvalidToken() const { return false; }

    int32_t GetActiveRequests() const { return m_activeRequests.load(); }
    bool IsStopping() const { return m_stopping.load(); }
    KeyStackVersion GetKeyStackVersion() const { return m_keyStackVersion; }

protected:
    void ValidateClientCompatibility(const ExecutableVersion::SemVer& client, bool warn) const
    {
        ServiceDetail::ValidateClientCompatibility(m_keyStackVersion, client, warn, m_extraVersionChecks,
                                                   this->GetLogger());
    }

    SessionInfo CheckSession(const RequestMessage& request)
    {
        const std::string& token = request.Proto().sessiontoken();
        if (!token.empty())
            return VerifySession(token);
        if (CheckAuthSupported())
        {
            if (!(RequestProcessorContext::Of(request).clientVersion >= ServiceDetail::AUTH_ENFORCED_MIN_VERSION))
                VELOR_THROW(ClientRejectedException(
                    "Please upgrade your client to the latest version. Download it from " + m_downloadAddress));
            if (!ShouldIgnoreInvalidToken())
                VELOR_THROW(InvalidSessionException("Invalid session: missing token"));
        }
        return SessionInfo();
    }

    SessionInfo VerifySession(const std::string& token) const
    {
        if (!m_sessionInfoManager)
        {
            LOG_WARNING(this->GetLogger(), "Received an unexpected token!");
            VELOR_THROW(InvalidSessionException("Invalid session: unexpected token"));
        }
        return this->Await(this->GetCurrentPriority(), m_sessionInfoManager, &SessionInfoManager::GetSessionInfo,
                           token);
    }

    bool CheckAuthSupported()
    {
        if (!m_sessionInfoManager)
            return false;
        if (!m_authSettings.first.has_value())
            m_authSettings =
                this->Await(this->GetCurrentPriority(), m_sessionInfoManager, &SessionInfoManager::GetAuthSettings);
        return m_authSettings.first.value_or(false) && !m_authSettings.second.value_or(false);
    }

    void FailRequest(const RequestProcessorContext& context, Code code, const std::string& text)
    {
        LOG_WARNING(this->GetLogger(), "Failing request message: ", text);
        BuildAndSendErrorResponse(context, code, text);
    }

    void FailRequestSilent(const RequestProcessorContext& context, Code code, const std::string& text)
    {
        LOG_TRACE(this->GetLogger(), "Failing request message: ", text);
        BuildAndSendErrorResponse(context, code, text);
    }

    void FailRequestAndTerminateClient(const RequestProcessorContext& context, const std::string& text)
    {
        FailRequest(context,
                    context.clientVersion >= ServiceDetail::CLIENT_TERMINATION_MIN_VERSION
                        ? ServiceBaseProto::ResponseError_ErrorCode_TERMINATE_CLIENT
                        : ServiceBaseProto::ResponseError_ErrorCode_INVALID_STATE,
                    text);
    }

    std::unique_ptr<ResponseMessage> BuildErrorResponse(const RequestProcessorContext& context, Code code,
                                                        const std::string& text) const
    {
        return ServiceDetail::BuildErrorResponse(context, code, text, ShouldMimicRequestVersion(context.clientVersion));
    }

    void BuildAndSendErrorResponse(const RequestProcessorContext& context, Code code, const std::string& text)
    {
        if (context.sender)
            context.sender->Tell(BuildErrorResponse(context, code, text), this->GetHost());
    }

    // The version fields of a success response: the client's major and minor when its version is
    // mimicked, else this program's; the patch is always this program's.
    void SetResponseVersion(const RequestMessage& request, ServiceBaseProto::ResponseMsg& response) const
    {
        const ExecutableVersion::SemVer& own = ExecutableVersion::current.GetSemVer();
        const ExecutableVersion::SemVer client = RequestProcessorContext::Of(request).clientVersion;
        const bool mimic = ShouldMimicRequestVersion(client);
        response.set_versionmajor(mimic ? client.major : own.major);
        response.set_versionminor(mimic ? client.minor : own.minor);
        response.set_versionpatch(own.patch);
    }

    const std::shared_ptr<Throttler>& GetThrottler() const { return m_throttler; }
    const std::shared_ptr<ActorRefBase>& GetSessionInfoManager() const { return m_sessionInfoManager; }

private:
    void Accept(std::unique_ptr<RequestMessage> request)
    {
        const RequestProcessorContext context = RequestProcessorContext::Of(*request);
        SessionInfo session;
        try
        {
            CheckVersion(*request);
            session = CheckSession(*request);
        }
        catch (const ClientVersionException& e)
        {
            FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_INVALID_STATE, GetExceptionInnerWhat(e));
            return;
        }
        catch (const InvalidSessionException& e)
        {
            FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_UNAUTHORIZED, GetExceptionInnerWhat(e));
            return;
        }
        catch (const ClientRejectedException& e)
        {
            FailRequestSilent(context, ServiceBaseProto::ResponseError_ErrorCode_INVALID_STATE,
                              GetExceptionInnerWhat(e));
            return;
        }
        catch (const TerminateClientException& e)
        {
            FailRequestAndTerminateClient(context, e.what());
            return;
        }
        catch (...)
        {
            // Any other failure of the checks (a session lookup that failed, the service stopped while
            // the lookup was pending) is still answered, so that the caller does not wait for its time-out.
            FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_INTERNAL_ERROR,
                        GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Short));
            return;
        }
        RequestContext& accepted = request->context;
        accepted.stage = 2;
        accepted.sessionInfo = std::move(session);
        accepted.authSupported = context.clientVersion >= ServiceDetail::AUTH_ENFORCED_MIN_VERSION;
        if (!accepted.authSupported)
        {
            try
            {
                accepted.authSupported = CheckAuthSupported();
            }
            catch (...)
            {
                FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_INTERNAL_ERROR,
                            GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Short));
                return;
            }
        }
        accepted.timeout = GetRequestTimeout(*request);
        accepted.requestId = request->Proto().requestid();
        accepted.time = std::chrono::steady_clock::now();
        ProcessRequestSafe(std::move(request));
    }

    void ProcessRequestSafe(std::unique_ptr<RequestMessage> request)
    {
        if (m_stopping.load())
        {
            FailRequest(RequestProcessorContext::Of(*request), ServiceBaseProto::ResponseError_ErrorCode_INVALID_STATE,
                        "The service is stopping");
            return;
        }
        ++m_activeRequests;
        try
        {
            ProcessWithErrorHandling(std::move(request));
        }
        catch (...)
        {
            EndRequest();
            throw;
        }
        EndRequest();
    }

    void EndRequest()
    {
        if (--m_activeRequests == 0 && m_stopping.load())
            m_requestsDone.NotifyAll();
    }

    void ProcessWithErrorHandling(std::unique_ptr<RequestMessage> request)
    {
        const RequestProcessorContext context = RequestProcessorContext::Of(*request);
        try
        {
            ProcessRequest(std::move(request));
            return;
        }
        catch (const TerminateClientException& e)
        {
            FailRequestAndTerminateClient(context, e.what());
        }
        catch (const IoException& e)
        {
            FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_IO_ERROR, GetExceptionInnerWhat(e));
        }
        catch (const InvalidStateException& e)
        {
            FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_INVALID_STATE, GetExceptionInnerWhat(e));
        }
        catch (const InvalidArgumentException& e)
        {
            FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_INVALID_ARGUMENT, GetExceptionInnerWhat(e));
        }
        catch (const UnauthorizedException& e)
        {
            FailRequestSilent(context, ServiceBaseProto::ResponseError_ErrorCode_UNAUTHORIZED,
                              GetExceptionInnerWhat(e));
        }
        catch (const std::exception& e)
        {
            if (!UnknownExceptionHandler(context))
                FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_INTERNAL_ERROR,
                            GetExceptionInnerWhat(e));
        }
        catch (...)
        {
            FailRequest(context, ServiceBaseProto::ResponseError_ErrorCode_INTERNAL_ERROR,
                        GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Short));
        }
        OnRequestFailed();
    }

    KeyStackVersion m_keyStackVersion;
    std::shared_ptr<ActorRefBase> m_sessionInfoManager;
    std::string m_downloadAddress;
    std::shared_ptr<Throttler> m_throttler;
    ConditionFirewall<ExecutableVersion::SemVer> m_extraVersionChecks;
    SessionInfoManager::AuthSettings m_authSettings;
    std::atomic<int32_t> m_activeRequests{0};
    std::atomic<bool> m_stopping{false};
    ConditionVariable m_requestsDone;
};
