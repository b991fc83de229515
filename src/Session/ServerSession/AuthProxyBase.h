#pragma once
// The hub's authentication service as its one caller, the server session actor, sees it: a password
// login in two exchanges and the renewal of the hub tokens it yields. The values are plain copies of the
// wire fields; checking them (the challenge's nonce, "DEFAULT", empty tokens) is the caller's business.
//
//   Init(AuthInitParams)         ──> INIT          <── AuthChallengeParams  (empty when the answer has none)
//   Proof(AuthProofParams)       ──> PROOF         <── AuthCompletedParams  (the completed login's tokens)
//   RenewTokens(RenewTokensParams) ──> TOKEN_RENEWAL <── TokensParams       (a new pair)
//
// Tokens are the hub's JWTs in compact text form, as received.

#include <memory>
#include <string>

#include "Session/Authentication/AuthParams.h"

struct AuthCompletedParams
{
    std::string idToken;
    std::string refreshToken;
};

struct RenewTokensParams
{
    std::string refreshToken;
};

struct TokensParams
{
    std::string idToken;
    std::string refreshToken;
};

class AuthProxyBase
{
public:
    virtual ~AuthProxyBase() = default;
    virtual std::unique_ptr<AuthChallengeParams> Init(const AuthInitParams& init) = 0;
    virtual std::unique_ptr<AuthCompletedParams> Proof(const AuthProofParams& proof) = 0;
    virtual TokensParams RenewTokens(const RenewTokensParams& renewal) = 0;
};
