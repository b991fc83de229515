#pragma once
// AuthProxy: the local actor "AuthProxy" of the hub's "AuthService" (extension 203, 30000 ms a call).
//
//   Init         AuthRequestMsg{INIT, authInit{userName, clientNonce}}    <── authChallenge
//   Proof        AuthRequestMsg{PROOF, authProof{nonce, quil.., scram..}}  <── authCompleted.tokens
//   RenewTokens  AuthRequestMsg{TOKEN_RENEWAL, renewTokens{refreshToken}}  <── authTokens (field 3)
//
// Values are copied both ways and checked by nobody here: an answer without the field that belongs to
// its request reads as that field's default (empty strings, empty lists). The nonce and "DEFAULT" are the
// client authentication context's and the session actor's to check, empty tokens the session actor's.
//
// Built without heartbeat source and session-token provider, so it serves before any session exists:
// no session token is sent and no call is refused for a lost connection. Failures are ProxyBase's.

#include <memory>

#include "Service/ProxyBase.h"
#include "Session/ServerSession/AuthProxyBase.h"

class AuthProxy : public ProxyBase<AuthProxyBase>
{
public:
    static constexpr std::chrono::milliseconds CALL_TIMEOUT{30000};
    static constexpr std::chrono::milliseconds CHECK_PERIOD{1000};

    explicit AuthProxy(const std::shared_ptr<ActorRefBase>& service);

    std::unique_ptr<AuthChallengeParams> Init(const AuthInitParams& init) override;
    std::unique_ptr<AuthCompletedParams> Proof(const AuthProofParams& proof) override;
    TokensParams RenewTokens(const RenewTokensParams& renewal) override;
};
