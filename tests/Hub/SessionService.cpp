#include "SessionService.h"

#include <chrono>

#include <Poco/JWT/Signer.h>
#include <Poco/JWT/Token.h>
#include <openssl/rand.h>

#include "Common/Exception/Exception.h"
#include "Service/ServiceExceptions.h"
#include "Session/SessionRequest.pb.h"
#include "Session/SessionWireMessages.h"
#include "SessionInfoManagerService.h"

namespace TestHub
{
namespace
{
std::string RandomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size())) != 1)
        VELOR_THROW(InternalErrorException("RAND_bytes failed"));
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw)
    {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}
} // namespace

ReplyScript ScriptedReplies::Next()
{
    if (m_scripts.empty())
        return ReplyScript();
    ReplyScript script = std::move(m_scripts.front());
    m_scripts.pop_front();
    return script;
}

void ScriptedReplies::Record(const RequestMessage& request, std::string payload)
{
    const ServiceBaseProto::RequestMsg& proto = request.Proto();
    ReceivedRequest seen;
    seen.requestId = proto.requestid();
    seen.hasToken = proto.has_sessiontoken();
    seen.token = proto.sessiontoken();
    seen.hasPriority = proto.has_priority();
    seen.priority = proto.priority();
    seen.timeoutMs = proto.timeoutms();
    seen.payload = std::move(payload);
    m_received.push_back(std::move(seen));
}

void ScriptedReplies::Withhold(std::unique_ptr<RequestMessage> request, ReplyScript script)
{
    m_withheld.emplace_back(std::move(request), std::move(script));
}

std::vector<std::pair<std::unique_ptr<RequestMessage>, ReplyScript>> ScriptedReplies::TakeWithheld()
{
    auto withheld = std::move(m_withheld);
    m_withheld.clear();
    return withheld;
}

std::unique_ptr<ResponseMessage> ScriptedReplies::Answer(const RequestMessage& request, const ReplyScript& script,
                                                         const Serve& serve, const Payload& setPayload)
{
    auto response = std::make_unique<ResponseMessage>();
    ServiceBaseProto::ResponseMsg& proto = response->Proto();
    proto.set_requestid(request.Proto().requestid());
    const ExecutableVersion::SemVer& own = ExecutableVersion::current.GetSemVer();
    proto.set_versionmajor(own.major);
    proto.set_versionminor(own.minor);
    proto.set_versionpatch(own.patch);
    ServiceBaseProto::ResponseError* error = proto.mutable_error();
    if (script.code != 1000)
    {
        error->set_code(static_cast<ServiceBaseProto::ResponseError_ErrorCode>(script.code));
        error->set_message(script.errorText);
    }
    else
    {
        try
        {
            // A scripted payload stands for the whole answer: the request is not served.
            if (script.omitPayload)
                setPayload(proto, std::nullopt);
            else if (script.replacePayload)
                setPayload(proto, script.replacePayload);
            else
                serve(request, proto);
            error->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
        }
        catch (const UnauthorizedException& e)
        {
            setPayload(proto, std::nullopt);
            error->set_code(ServiceBaseProto::ResponseError_ErrorCode_UNAUTHORIZED);
            error->set_message(GetExceptionInnerWhat(e));
        }
        catch (const std::exception& e)
        {
            setPayload(proto, std::nullopt);
            error->set_code(ServiceBaseProto::ResponseError_ErrorCode_INTERNAL_ERROR);
            error->set_message(GetExceptionInnerWhat(e));
        }
    }
    if (script.version)
    {
        proto.set_versionmajor(script.version->major);
        proto.set_versionminor(script.version->minor);
        proto.set_versionpatch(script.version->patch);
    }
    return response;
}

std::string VerifiedSubject(const std::string& token, const std::string& key)
{
    try
    {
        Poco::JWT::Signer signer(key);
        signer.addAlgorithm(Poco::JWT::Signer::ALGO_HS256);
        Poco::JWT::Token verified;
        if (!signer.tryVerify(token, verified))
            return {};
        if (verified.getExpiration() < Poco::Timestamp())
            return {};
        return verified.getSubject();
    }
    catch (const std::exception&)
    {
        return {};
    }
}

SessionService::SessionService(std::shared_ptr<ActorRefBase> sessionInfo, std::string tokenKey, std::string volmarkId)
    : ServiceBase(ServiceParams{}, Throttler::UNLIMITED_REQUESTS), m_sessionInfo(std::move(sessionInfo)),
      m_tokenKey(std::move(tokenKey)), m_volmarkId(std::move(volmarkId))
{
    RegisterSessionWireMessages();
}

void SessionService::AcceptVolmarkToken(std::string volmarkToken, SessionInfo info)
{
    m_volmarkTokens[std::move(volmarkToken)] = std::move(info);
}

void SessionService::AcceptUserTokens(std::string idToken, std::string accessToken, SessionInfo info)
{
    m_userTokens[{std::move(idToken), std::move(accessToken)}] = std::move(info);
}

void SessionService::ProcessRequest(std::unique_ptr<RequestMessage> request)
{
    const ServiceBaseProto::RequestMsg& proto = request->Proto();
    m_replies.Record(*request, proto.HasExtension(SessionRequestMsg::sessionRequest)
                                   ? proto.GetExtension(SessionRequestMsg::sessionRequest).SerializePartialAsString()
                                   : std::string());
    ReplyScript script = m_replies.Next();
    if (script.withhold)
    {
        m_replies.Withhold(std::move(request), std::move(script));
        return;
    }
    Reply(*request, script);
}

int SessionService::ReleaseWithheldSessions()
{
    auto withheld = m_replies.TakeWithheld();
    for (auto& [request, script] : withheld)
        Reply(*request, script);
    return static_cast<int>(withheld.size());
}

void SessionService::Reply(const RequestMessage& request, const ReplyScript& script)
{
    std::unique_ptr<ResponseMessage> response = ScriptedReplies::Answer(
        request, script, [this](const RequestMessage& r, ServiceBaseProto::ResponseMsg& p) { Serve(r, p); },
        [](ServiceBaseProto::ResponseMsg& p, const std::optional<std::string>& bytes)
        {
            if (!bytes)
                p.ClearExtension(SessionResponseMsg::sessionResponse);
            else
                p.MutableExtension(SessionResponseMsg::sessionResponse)->ParsePartialFromString(*bytes);
        });
    if (std::shared_ptr<ActorRefBase> sender = request.GetSender())
        sender->Tell(std::move(response), GetHost());
}

SessionInfo SessionService::Authenticate(const RequestMessage& request)
{
    const SessionRequestMsg& login = request.Proto().GetExtension(SessionRequestMsg::sessionRequest);
    if (login.type() == LOGIN && login.has_login())
    {
        auto it = m_volmarkTokens.find(login.login().volmarktoken());
        if (it != m_volmarkTokens.end())
            return it->second;
    }
    else if (login.type() == LEGACY_LOGIN && login.has_legacylogin())
    {
        const LegacyLoginMsg& tokens = login.legacylogin();
        auto it = m_userTokens.find({tokens.idtoken(), tokens.accesstoken()});
        if (it != m_userTokens.end())
            return it->second;
        // A password login's hub id token, with an empty access token.
        const std::string subject = VerifiedSubject(tokens.idtoken(), m_tokenKey);
        if (!subject.empty() && tokens.accesstoken().empty())
        {
            SessionInfo info;
            info.principalId = subject;
            info.userName = subject;
            return info;
        }
    }
    VELOR_THROW(UnauthorizedException("Unauthorized"));
}

void SessionService::Serve(const RequestMessage& request, ServiceBaseProto::ResponseMsg& response)
{
    SessionInfo info = Authenticate(request);
    if (info.volmarkId.empty())
        info.volmarkId = m_volmarkId;
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    info.createdMs = static_cast<uint64_t>(now.count());
    const std::string token = RandomHex(24);
    Await(MessagePriority::Normal, m_sessionInfo, &SessionInfoControl::SetToken, token, info);
    m_granted.push_back(token);
    SessionResponseMsg* answer = response.MutableExtension(SessionResponseMsg::sessionResponse);
    answer->set_type(request.Proto().GetExtension(SessionRequestMsg::sessionRequest).type());
    answer->set_sessiontoken(token);
}
} // namespace TestHub
