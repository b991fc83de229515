#pragma once
// The client session with the hub as its users read it: the current session token, empty before the
// first login. The session actor serves it beside Heartbeat and SessionTokenObservable.

#include <string>

class ServerSession
{
public:
    virtual ~ServerSession() = default;
    virtual std::string GetSessionToken() const = 0;
};
