#pragma once
// SessionProxy: the local actor "SessionProxy" of the hub's "SessionService". Each login is one request
// (extension 202, 30000 ms) whose answer carries the session token.
//
// Built without heartbeat source and session-token provider: it never registers with the session actor,
// its requests carry no session token and it never refuses a call for a lost connection. A call ends by
// its answer, its time-out or the proxy's stop.
//
// The answer is read by SessionResponseReader: a success that lacks the session payload or its token is
// InvalidStateException "Invalid server response!". Failures are logged ("Failed to login: ") and
// rethrown unchanged.

#include <functional>
#include <memory>
#include <string>

#include "Service/ProxyBase.h"
#include "Session/ServerSession/SessionProxyBase.h"

class SessionProxy : public ProxyBase<SessionProxyBase>
{
public:
    static constexpr std::chrono::milliseconds CALL_TIMEOUT{30000};
    static constexpr std::chrono::milliseconds CHECK_PERIOD{1000};

    explicit SessionProxy(const std::shared_ptr<ActorRefBase>& service);

    std::string Login(const SecureString& volmarkToken) override;
    std::string LegacyLogin(const UserTokens& tokens) override;

private:
    std::string LoginGuarded(const std::function<std::string()>& login);
    std::string Exchange(std::unique_ptr<RequestMessage> request);
};
