#pragma once
// The interface through which the client session actor tells its observers a new session token; the
// service proxies serve it (their later requests carry the token).

#include <string>

class SessionTokenObserver
{
public:
    virtual ~SessionTokenObserver() = default;
    virtual void OnSessionTokenChanged(const std::string& token) = 0;
};
