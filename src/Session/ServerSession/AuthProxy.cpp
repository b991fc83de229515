#include "Session/ServerSession/AuthProxy.h"

#include "Session/AuthMessage.pb.h"
#include "Session/ServerSession/AuthResponseReader.h"
#include "Session/SessionWireMessages.h"

AuthProxy::AuthProxy(const std::shared_ptr<ActorRefBase>& service)
    : ProxyBase(service, nullptr, nullptr,
                Throttler::ThrottlerParams{Throttler::UNLIMITED_REQUESTS, Throttler::UNLIMITED_RATE,
                                           Throttler::DEFAULT_CUSHION, 2},
                CHECK_PERIOD)
{
    // The answers' payload is parsed by the transport: its extension must be registered by then.
    RegisterSessionWireMessages();
}

std::unique_ptr<AuthChallengeParams> AuthProxy::Init(const AuthInitParams& init)
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    AuthRequestMsg* message = request->Proto().MutableExtension(AuthRequestMsg::authRequest);
    message->set_type(AuthRequestMsg::INIT);
    AuthRequestMsg::AuthInit* wire = message->mutable_authinit();
    wire->set_username(init.userName);
    wire->set_clientnonce(init.clientNonce);

    return AuthResponseReader::ReadChallenge(SendAndAwait(std::move(request), CALL_TIMEOUT)->Proto());
}

std::unique_ptr<AuthCompletedParams> AuthProxy::Proof(const AuthProofParams& proof)
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    AuthRequestMsg* message = request->Proto().MutableExtension(AuthRequestMsg::authRequest);
    message->set_type(AuthRequestMsg::PROOF);
    AuthRequestMsg::AuthProof* wire = message->mutable_authproof();
    wire->set_nonce(proof.nonce);
    for (const SecureString& entry : proof.quilProofs)
        wire->add_quilproofs(entry.data(), entry.size());
    for (const SecureString& entry : proof.scramProofs)
        wire->add_scramproofs(entry.data(), entry.size());

    return AuthResponseReader::ReadCompleted(SendAndAwait(std::move(request), CALL_TIMEOUT)->Proto());
}

TokensParams AuthProxy::RenewTokens(const RenewTokensParams& renewal)
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    AuthRequestMsg* message = request->Proto().MutableExtension(AuthRequestMsg::authRequest);
    message->set_type(AuthRequestMsg::TOKEN_RENEWAL);
    message->mutable_renewtokens()->set_refreshtoken(renewal.refreshToken);

    return AuthResponseReader::ReadTokens(SendAndAwait(std::move(request), CALL_TIMEOUT)->Proto());
}
