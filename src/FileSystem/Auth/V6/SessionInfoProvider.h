#pragma once
// Auth::V6::SessionInfoProvider: what the user session actor tells about the logged-in user: the user's
// crypto configuration (its configuration key among others) and the principal. An actor interface;
// callers await it. Both throw while nobody is logged in.

#include <memory>

#include "FileSystem/Auth/Principal.h"

class UserCryptoConfig;

namespace Auth::V6
{
class SessionInfoProvider
{
public:
    virtual ~SessionInfoProvider() = default;
    virtual std::shared_ptr<UserCryptoConfig> GetLoggedInUserCrypto() const = 0;
    virtual Principal GetLoggedInUser() const = 0;
};
} // namespace Auth::V6
