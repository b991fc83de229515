#pragma once
// The hub's session service as its one caller, the server session actor, sees it: a login yields the
// session token that later hub requests carry. Both calls are actor method calls; the caller awaits them.
//
//   Login(volmark token)               ──> SessionRequestMsg{type LOGIN, login.volmarktoken}
//   LegacyLogin({idToken, accessToken}) ──> SessionRequestMsg{type LEGACY_LOGIN, legacylogin.{idtoken, accesstoken}}
//   <── the session token granted by the hub
//
// Neither the tokens sent nor the session token are ever logged.

#include <string>

#include "Crypto/SecureString.h"
#include "Session/UserTokens.h"

class SessionProxyBase
{
public:
    virtual ~SessionProxyBase() = default;
    // Logs in by a volmark token (the web-service login's result).
    virtual std::string Login(const SecureString& volmarkToken) = 0;
    // Logs in by a user's id token and access token (single sign-on, or the hub id token of a password
    // login with an empty access token).
    virtual std::string LegacyLogin(const UserTokens& tokens) = 0;
};
