#pragma once
// The test hub's "AuthService": the hub's side of the challenge-response login and of the token renewal
// (extension 203), over users the test adds.
//
//   INIT {userName, clientNonce}   ──> challenge "SCRAM" (or "DEFAULT" for a user so marked): nonce =
//                                       clientNonce + 16 hub bytes, one scram entry per SCRAM record (from
//                                       ScramHelper::GenerateScramUserParams), one quil entry per key
//   PROOF {nonce, quil.., scram..}  ──> every SCRAM proof must give a client key whose SHA-512 is the record's
//                                       stored key, every Quil proof must verify (RSA-PSS, SHA-256) with the
//                                       key's public half; then authCompleted with a fresh token pair
//   TOKEN_RENEWAL {refreshToken}    ──> a refresh token this service issued and that is still unused gives a
//                                       new pair; the used one is refused from then on
//
// A challenge's nonce serves one proof. Tokens are HS256 JWTs with "sub" (the user), "iat", "exp" and a
// random "jti", signed with the hub's key, which the SessionService verifies. Unknown users, unknown
// nonces, failing proofs and unknown or used refresh tokens are refused with code 6. Answers are scripted
// as the SessionService's (ReplyScript).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Session/Authentication/ScramUserParams.h"
#include "SessionService.h"

namespace TestHub
{
struct QuilKey
{
    std::string encryptedPem; // PKCS #8, protected by the user's password
    std::string publicPem;
};

struct AuthUser
{
    std::string name;
    std::string password;
    // One SCRAM record per count.
    std::vector<uint32_t> scramIterations{15000};
    std::vector<QuilKey> quil;
    // The challenge names the "DEFAULT" login kind: no proof follows.
    bool defaultLogin = false;
};

class AuthServiceControl
{
public:
    virtual ~AuthServiceControl() = default;
    virtual void AddUser(AuthUser user) = 0;
    virtual void ScriptAuth(ReplyScript script) = 0;
    virtual int ReleaseWithheldAuth() = 0;
    virtual int GetWithheldAuthCount() = 0;
    virtual std::vector<ReceivedRequest> GetReceivedAuth() = 0;
};

class AuthService : public ServiceBase<CallableActor<AuthServiceControl>>
{
public:
    static constexpr int64_t TOKEN_LIFETIME_S = 3600;

    explicit AuthService(std::string tokenKey);

    void ProcessRequest(std::unique_ptr<RequestMessage> request) override;
    // Withheld requests are dropped unanswered at stop (they hold the client's proxies).
    void OnStop() override
    {
        m_replies.DropWithheld();
        ServiceBase::OnStop();
    }

    void AddUser(AuthUser user) override;
    void ScriptAuth(ReplyScript script) override { m_replies.Push(std::move(script)); }
    int ReleaseWithheldAuth() override;
    int GetWithheldAuthCount() override { return m_replies.WithheldCount(); }
    std::vector<ReceivedRequest> GetReceivedAuth() override { return m_replies.Received(); }

private:
    struct User
    {
        AuthUser account;
        std::vector<ScramUserParams> records;
    };
    struct Challenge
    {
        std::string userName;
        std::string clientNonce;
    };

    void Reply(const RequestMessage& request, const ReplyScript& script);
    void Serve(const RequestMessage& request, ServiceBaseProto::ResponseMsg& response);
    std::pair<std::string, std::string> IssueTokens(const std::string& user);

    std::string m_tokenKey;
    std::map<std::string, User> m_users;
    std::map<std::string, Challenge> m_challenges;      // by combined nonce
    std::map<std::string, std::string> m_refreshTokens; // unused refresh token -> user
    ScriptedReplies m_replies;
};

// Whether `base64Signature` (Base64 with any line breaks) is an RSA-PSS (SHA-256, any salt length)
// signature of `data` by the key `publicPem`.
bool VerifyPssSignature(const std::string& publicPem, const std::string& data, const std::string& base64Signature);
} // namespace TestHub
