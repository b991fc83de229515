#pragma once
// The client session with the hub as its users drive and read it; the session actor ("ServerSession")
// serves it beside Heartbeat, HeartbeatAux, SessionTokenObservable and SessionVolmarkTokenAccessor.
//
// Logins (each ends with a session login at the hub's session service, whose token every registered
// service proxy receives before the login returns):
//   SsoLogin(tokens)             single sign-on tokens; true
//   PasswordLogin(credentials)   challenge and proof at the hub's authentication service; the login kind
//                                the hub chose ("DEFAULT" makes no session login)
//   WebServiceLogin(credentials) the account web service's volmark token
// A login that fails changes nothing the session held before it. Getters return copies; before any login
// the session token and the SSO access token are empty and the hub id token is an empty token's text.

#include <string>

#include "Actors/ActorFaceOf.h"
#include "Crypto/SecureString.h"
#include "Session/CryptoCredentials.h"
#include "Session/UserCredentials.h"
#include "Session/UserTokens.h"

// Only the session token is required of every implementation: the session actor serves all of it, while a
// stand-in that only hands out a token (a proxy's test double) throws NotImplementedException "This
// operation is not implemented." for the rest.
class ServerSession
{
public:
    virtual ~ServerSession() = default;
    virtual bool SsoLogin(const UserTokens& tokens);
    virtual std::string PasswordLogin(const Auth::UserCredentials& credentials);
    virtual void WebServiceLogin(const Auth::CryptoCredentials& credentials);
    virtual SecureString GetSsoAccessToken() const;
    virtual SecureString GetHubIdToken() const;
    virtual std::string GetSessionToken() const = 0;
};

template <class Face> class ActorFaceOf<ServerSession, Face> : public ActorFaceForwarder<ServerSession, Face>
{
public:
    bool SsoLogin(const UserTokens& tokens) override { return this->Forward(&ServerSession::SsoLogin, tokens); }
    std::string PasswordLogin(const Auth::UserCredentials& credentials) override
    {
        return this->Forward(&ServerSession::PasswordLogin, credentials);
    }
    void WebServiceLogin(const Auth::CryptoCredentials& credentials) override
    {
        return this->Forward(&ServerSession::WebServiceLogin, credentials);
    }
    SecureString GetSsoAccessToken() const override { return this->Forward(&ServerSession::GetSsoAccessToken); }
    SecureString GetHubIdToken() const override { return this->Forward(&ServerSession::GetHubIdToken); }
    std::string GetSessionToken() const override { return this->Forward(&ServerSession::GetSessionToken); }
};
