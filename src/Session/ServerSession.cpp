#include "Session/ServerSession.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace
{
[[noreturn]] void NotImplemented()
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}
} // namespace

bool ServerSession::SsoLogin(const UserTokens&)
{
    NotImplemented();
}

std::string ServerSession::PasswordLogin(const Auth::UserCredentials&)
{
    NotImplemented();
}

void ServerSession::WebServiceLogin(const Auth::CryptoCredentials&)
{
    NotImplemented();
}

SecureString ServerSession::GetSsoAccessToken() const
{
    NotImplemented();
}

SecureString ServerSession::GetHubIdToken() const
{
    NotImplemented();
}
