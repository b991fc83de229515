#pragma once
// The test hub's "SessionService": the hub's side of the session login (extension 202). A login by a
// volmark token, by an id and access token pair the test set, or by a hub id token the AuthService
// signed (HS256, non-empty "sub", not expired) is granted a fresh session token, which the service enters
// in the hub's session-information service so that later requests carrying it resolve to the session.
// Any other login is refused with code 6.
//
// ReplyScript (also used by the AuthService) scripts the next request's answer:
//   code            1000 serve (default); any other envelope code: an error response with `errorText`
//   withhold        keep the request unanswered until ReleaseWithheld (which then answers as scripted)
//   omitPayload     a success without the payload extension (the request is not served)
//   replacePayload  a success whose payload is these serialized bytes (the request is not served)
//   version         the server version the response reports
// Received requests are recorded with their serialized payload.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Actors/CallableActor.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Service/ServiceBase.h"
#include "TestService.h"

namespace TestHub
{
struct ReplyScript
{
    int code = 1000;
    std::string errorText;
    bool withhold = false;
    bool omitPayload = false;
    std::optional<std::string> replacePayload;
    std::optional<ExecutableVersion::SemVer> version;
};

// The scripted answering both login services share: scripts, withheld requests and the record of what
// arrived. `serve` fills the success payload or throws (UnauthorizedException: code 6, any other: code 1).
class ScriptedReplies
{
public:
    using Serve = std::function<void(const RequestMessage&, ServiceBaseProto::ResponseMsg&)>;
    using Payload = std::function<void(ServiceBaseProto::ResponseMsg&, const std::optional<std::string>&)>;

    void Push(ReplyScript script) { m_scripts.push_back(std::move(script)); }
    ReplyScript Next();
    void Record(const RequestMessage& request, std::string payload);
    void Withhold(std::unique_ptr<RequestMessage> request, ReplyScript script);
    std::vector<std::pair<std::unique_ptr<RequestMessage>, ReplyScript>> TakeWithheld();
    int WithheldCount() const { return static_cast<int>(m_withheld.size()); }
    void DropWithheld() { m_withheld.clear(); }
    const std::vector<ReceivedRequest>& Received() const { return m_received; }

    // The response to `request` as `script` says; `setPayload` replaces (bytes) or, with nullopt, clears
    // the payload extension.
    static std::unique_ptr<ResponseMessage> Answer(const RequestMessage& request, const ReplyScript& script,
                                                   const Serve& serve, const Payload& setPayload);

private:
    std::deque<ReplyScript> m_scripts;
    std::vector<std::pair<std::unique_ptr<RequestMessage>, ReplyScript>> m_withheld;
    std::vector<ReceivedRequest> m_received;
};

class SessionServiceControl
{
public:
    virtual ~SessionServiceControl() = default;
    virtual void AcceptVolmarkToken(std::string volmarkToken, SessionInfo info) = 0;
    virtual void AcceptUserTokens(std::string idToken, std::string accessToken, SessionInfo info) = 0;
    virtual void ScriptSession(ReplyScript script) = 0;
    virtual int ReleaseWithheldSessions() = 0;
    virtual int GetWithheldSessionCount() = 0;
    virtual std::vector<ReceivedRequest> GetReceivedSessions() = 0;
    // The session tokens granted so far, in order.
    virtual std::vector<std::string> GetGrantedSessions() = 0;
};

class SessionService : public ServiceBase<CallableActor<SessionServiceControl>>
{
public:
    // `sessionInfo`: the hub's session-information service (SessionInfoControl); `tokenKey`: the HS256 key
    // of the AuthService's id tokens.
    SessionService(std::shared_ptr<ActorRefBase> sessionInfo, std::string tokenKey, std::string volmarkId);

    void ProcessRequest(std::unique_ptr<RequestMessage> request) override;
    // Withheld requests are dropped unanswered at stop (they hold the client's proxies).
    void OnStop() override
    {
        m_replies.DropWithheld();
        ServiceBase::OnStop();
    }

    void AcceptVolmarkToken(std::string volmarkToken, SessionInfo info) override;
    void AcceptUserTokens(std::string idToken, std::string accessToken, SessionInfo info) override;
    void ScriptSession(ReplyScript script) override { m_replies.Push(std::move(script)); }
    int ReleaseWithheldSessions() override;
    int GetWithheldSessionCount() override { return m_replies.WithheldCount(); }
    std::vector<ReceivedRequest> GetReceivedSessions() override { return m_replies.Received(); }
    std::vector<std::string> GetGrantedSessions() override { return m_granted; }

private:
    void Reply(const RequestMessage& request, const ReplyScript& script);
    void Serve(const RequestMessage& request, ServiceBaseProto::ResponseMsg& response);
    SessionInfo Authenticate(const RequestMessage& request);

    std::shared_ptr<ActorRefBase> m_sessionInfo;
    std::string m_tokenKey;
    std::string m_volmarkId;
    std::map<std::string, SessionInfo> m_volmarkTokens;
    std::map<std::pair<std::string, std::string>, SessionInfo> m_userTokens;
    std::vector<std::string> m_granted;
    ScriptedReplies m_replies;
};

// The "sub" of a hub id token signed with `key` (HS256), or empty when it does not verify, has expired or
// names no subject.
std::string VerifiedSubject(const std::string& token, const std::string& key);
} // namespace TestHub
