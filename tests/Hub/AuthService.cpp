#include "AuthService.h"

#include <Poco/JWT/Signer.h>
#include <Poco/JWT/Token.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "Common/Encoding/Base64.h"
#include "Common/Exception/Exception.h"
#include "Service/ServiceExceptions.h"
#include "Session/AuthMessage.pb.h"
#include "Session/Authentication/ScramCore.h"
#include "Session/Authentication/ScramHelper.h"
#include "Session/SessionWireMessages.h"

namespace TestHub
{
namespace
{
bool SameBytes(const SecureString& a, const SecureString& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
} // namespace

bool VerifyPssSignature(const std::string& publicPem, const std::string& data, const std::string& base64Signature)
{
    std::string signature;
    try
    {
        signature = FromBase64(base64Signature);
    }
    catch (const std::exception&)
    {
        return false;
    }
    BIO* bio = BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_PKEY_CTX* keyContext = nullptr;
    bool ok = context && EVP_DigestVerifyInit(context, &keyContext, EVP_sha256(), nullptr, key) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_AUTO) == 1 &&
              EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

AuthService::AuthService(std::string tokenKey)
    : ServiceBase(ServiceParams{}, Throttler::UNLIMITED_REQUESTS), m_tokenKey(std::move(tokenKey))
{
    RegisterSessionWireMessages();
}

void AuthService::AddUser(AuthUser user)
{
    User entry;
    for (uint32_t iterations : user.scramIterations)
        entry.records.push_back(ScramHelper::GenerateScramUserParams(ToSecureString(user.password), iterations));
    entry.account = std::move(user);
    const std::string name = entry.account.name;
    m_users[name] = std::move(entry);
}

void AuthService::ProcessRequest(std::unique_ptr<RequestMessage> request)
{
    const ServiceBaseProto::RequestMsg& proto = request->Proto();
    m_replies.Record(*request, proto.HasExtension(AuthRequestMsg::authRequest)
                                   ? proto.GetExtension(AuthRequestMsg::authRequest).SerializePartialAsString()
                                   : std::string());
    ReplyScript script = m_replies.Next();
    if (script.withhold)
    {
        m_replies.Withhold(std::move(request), std::move(script));
        return;
    }
    Reply(*request, script);
}

int AuthService::ReleaseWithheldAuth()
{
    auto withheld = m_replies.TakeWithheld();
    for (auto& [request, script] : withheld)
        Reply(*request, script);
    return static_cast<int>(withheld.size());
}

void AuthService::Reply(const RequestMessage& request, const ReplyScript& script)
{
    std::unique_ptr<ResponseMessage> response = ScriptedReplies::Answer(
        request, script, [this](const RequestMessage& r, ServiceBaseProto::ResponseMsg& p) { Serve(r, p); },
        [](ServiceBaseProto::ResponseMsg& p, const std::optional<std::string>& bytes)
        {
            if (!bytes)
                p.ClearExtension(AuthResponseMsg::authResponse);
            else
                p.MutableExtension(AuthResponseMsg::authResponse)->ParsePartialFromString(*bytes);
        });
    if (std::shared_ptr<ActorRefBase> sender = request.GetSender())
        sender->Tell(std::move(response), GetHost());
}

std::pair<std::string, std::string> AuthService::IssueTokens(const std::string& user)
{
    Poco::JWT::Signer signer(m_tokenKey);
    const Poco::Timestamp now;
    auto make = [&](const std::string& use)
    {
        Poco::JWT::Token token;
        token.setType("JWT");
        token.setSubject(user);
        token.setIssuedAt(now);
        token.setExpiration(now + TOKEN_LIFETIME_S * Poco::Timestamp::resolution());
        token.setId(ToBase64Url(ScramHelper::RandomBytes(12)));
        token.payload().set("use", use);
        return signer.sign(token, Poco::JWT::Signer::ALGO_HS256);
    };
    std::pair<std::string, std::string> tokens{make("id"), make("refresh")};
    m_refreshTokens[tokens.second] = user;
    return tokens;
}

void AuthService::Serve(const RequestMessage& request, ServiceBaseProto::ResponseMsg& response)
{
    const AuthRequestMsg& message = request.Proto().GetExtension(AuthRequestMsg::authRequest);
    AuthResponseMsg* answer = response.MutableExtension(AuthResponseMsg::authResponse);
    switch (message.type())
    {
    case AuthRequestMsg::INIT:
    {
        const auto it = m_users.find(message.authinit().username());
        if (it == m_users.end())
            VELOR_THROW(UnauthorizedException("Unknown principal"));
        const User& user = it->second;
        AuthResponseMsg::AuthChallenge* challenge = answer->mutable_authchallenge();
        if (user.account.defaultLogin)
        {
            challenge->set_loginkind("DEFAULT");
            return;
        }
        const std::string nonce = message.authinit().clientnonce() + ScramHelper::RandomBytes(16);
        challenge->set_loginkind("SCRAM");
        challenge->set_nonce(nonce);
        for (const QuilKey& key : user.account.quil)
            challenge->add_quil()->set_privatekey(key.encryptedPem);
        for (const ScramUserParams& record : user.records)
        {
            AuthResponseMsg::AuthChallenge::Scram* entry = challenge->add_scram();
            entry->set_salt(record.salt);
            entry->set_iterations(record.iterations);
        }
        m_challenges[nonce] = Challenge{user.account.name, message.authinit().clientnonce()};
        return;
    }
    case AuthRequestMsg::PROOF:
    {
        const AuthRequestMsg::AuthProof& proof = message.authproof();
        const auto found = m_challenges.find(proof.nonce());
        if (found == m_challenges.end())
            VELOR_THROW(UnauthorizedException("Unknown login"));
        const Challenge challenge = found->second;
        m_challenges.erase(found);
        const User& user = m_users.at(challenge.userName);
        if (proof.scramproofs_size() != static_cast<int>(user.records.size()) ||
            proof.quilproofs_size() != static_cast<int>(user.account.quil.size()))
            VELOR_THROW(UnauthorizedException("Invalid credentials"));
        const AuthInitParams init{challenge.userName, challenge.clientNonce};
        for (size_t i = 0; i < user.records.size(); ++i)
        {
            const ScramUserParams& record = user.records[i];
            const SecureString signature = ScramHelper::CalculateClientSignature(
                record.storedKey, init, AuthChallengeParams::Scram{record.salt, record.iterations}, proof.nonce());
            const SecureString clientKey = ToSecureString(proof.scramproofs(static_cast<int>(i))) ^ signature;
            if (!SameBytes(ScramHelper::CalculateStoredKey(clientKey), record.storedKey))
                VELOR_THROW(UnauthorizedException("Invalid credentials"));
        }
        for (size_t i = 0; i < user.account.quil.size(); ++i)
            if (!VerifyPssSignature(user.account.quil[i].publicPem, proof.nonce(),
                                    proof.quilproofs(static_cast<int>(i))))
                VELOR_THROW(UnauthorizedException("Invalid credentials"));
        const auto [idToken, refreshToken] = IssueTokens(challenge.userName);
        AuthResponseMsg::AuthTokens* tokens = answer->mutable_authcompleted()->mutable_tokens();
        tokens->set_idtoken(idToken);
        tokens->set_refreshtoken(refreshToken);
        return;
    }
    case AuthRequestMsg::TOKEN_RENEWAL:
    {
        const auto found = m_refreshTokens.find(message.renewtokens().refreshtoken());
        if (found == m_refreshTokens.end() || VerifiedSubject(found->first, m_tokenKey) != found->second)
            VELOR_THROW(UnauthorizedException("Invalid refresh token"));
        const std::string user = found->second;
        m_refreshTokens.erase(found);
        const auto [idToken, refreshToken] = IssueTokens(user);
        AuthResponseMsg::AuthTokens* tokens = answer->mutable_authtokens();
        tokens->set_idtoken(idToken);
        tokens->set_refreshtoken(refreshToken);
        return;
    }
    }
    VELOR_THROW(InvalidArgumentException("Unknown authentication request"));
}
} // namespace TestHub
