#pragma once
// Who a principal is, and what a user presents to log in: the principal key, the password (empty when
// another proof is used), the single-sign-on tokens and key, and the link credentials.

#include <cstdint>
#include <string>

#include "Crypto/SecureString.h"
#include "Session/CryptoCredentials.h"
#include "Session/UserTokens.h"

namespace Auth
{
enum class PrincipalType : uint8_t
{
    User = 0,
    Group = 1,
};

struct PrincipalKey
{
    std::string name;
    std::string provider; // empty for the volmark's own principals, "sso" for single sign-on
    PrincipalType type = PrincipalType::User;

    bool operator==(const PrincipalKey& other) const
    {
        return name == other.name && provider == other.provider && type == other.type;
    }
};

struct UserCredentials
{
    PrincipalKey key;
    SecureString password;
    UserTokens tokens;
    SecureString ssoKey;
    CryptoCredentials cryptoCredentials;
};
} // namespace Auth
