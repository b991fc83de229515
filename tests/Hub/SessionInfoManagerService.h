#pragma once
// The test hub's session-information service: resolves the tokens a test set to their session records
// and reports the authentication settings a test chose. Lookups can be held (each then suspends until
// released) to keep requests inside the service base's session check, and a failure text makes every
// lookup fail with InternalErrorException.

#include <map>
#include <string>

#include "Actors/CallableActor.h"
#include "Actors/ConditionVariable.h"
#include "Service/SessionInfoManager.h"

namespace TestHub
{
class SessionInfoControl
{
public:
    virtual ~SessionInfoControl() = default;
    virtual void SetToken(std::string token, SessionInfo info) = 0;
    virtual void SetAuthSettings(SessionInfoManager::AuthSettings settings) = 0;
    virtual void HoldLookups(bool hold) = 0;
    virtual int GetHeldLookups() = 0;
    virtual void SetLookupFailure(std::string text) = 0;
};

class SessionInfoManagerService : public CallableActor<SessionInfoManager, SessionInfoControl>
{
public:
    SessionInfo GetSessionInfo(const std::string& token) override;
    AuthSettings GetAuthSettings() override { return m_authSettings; }

    void SetToken(std::string token, SessionInfo info) override { m_tokens[std::move(token)] = std::move(info); }
    void SetAuthSettings(AuthSettings settings) override { m_authSettings = settings; }
    void HoldLookups(bool hold) override;
    int GetHeldLookups() override { return m_held; }
    void SetLookupFailure(std::string text) override { m_failure = std::move(text); }

private:
    std::map<std::string, SessionInfo> m_tokens;
    AuthSettings m_authSettings;
    bool m_hold = false;
    int m_held = 0;
    std::string m_failure;
    ConditionVariable m_released;
};
} // namespace TestHub
