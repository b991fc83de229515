#pragma once
// The session-information service of a hub, as the service base calls it: it resolves a session token
// to the caller's session record and tells whether the hub enforces authentication. This program only
// calls it; a hub (or the test hub) implements it.

#include <optional>
#include <string>
#include <utility>

#include "Actors/Serializers/RequestMessage.h"

class SessionInfoManager
{
public:
    // (authentication enforced, authentication waived); either may be unknown.
    using AuthSettings = std::pair<std::optional<bool>, std::optional<bool>>;

    virtual ~SessionInfoManager() = default;
    // The session of `token`; an unknown token throws (InvalidSessionException, by convention).
    virtual SessionInfo GetSessionInfo(const std::string& token) = 0;
    virtual AuthSettings GetAuthSettings() = 0;
};
