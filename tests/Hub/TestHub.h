#pragma once
// The test hub in-process: its own actor system with the hub's services on ServiceBase, named
// "<volmarkId>/<Name>Service" as a client's proxies address them, and the one control surface through
// which a test scripts their answers and faults.
//
//   TestHub::Hub hub;                                     // TestService (key stack 3) + session info
//   hub.SetToken("token-a", info);                        // the tokens the session service knows
//   hub.Script({.code = 6, .errorText = "nope"});          // the next request is refused with code 6
//   ActorRef service = hub.GetTestService();              // a client's proxy sends to it
//
// Every call may be made from a test thread (not from an actor of the hub's system).

#include <memory>
#include <string>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "SessionInfoManagerService.h"
#include "TestService.h"

namespace TestHub
{
struct HubOptions
{
    std::string volmarkId = "vm-test";
    KeyStackVersion testServiceKeyStack = KeyStackV3;
    // The TestService resolves tokens through the hub's session-information service.
    bool withSessionInfo = true;
};

class Hub
{
public:
    explicit Hub(HubOptions options = {});
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    ActorSystem& GetSystem() { return *m_system; }
    const std::string& GetVolmarkId() const { return m_options.volmarkId; }
    // "<volmarkId>/<name>Service".
    std::string ServiceName(const std::string& name) const;

    // Adds a further TestService under "<volmarkId>/<name>Service".
    ActorRef AddTestService(const std::string& name, KeyStackVersion keyStack, bool withSessionInfo);
    ActorRef GetTestService() const { return m_testService; }
    ActorRef GetSessionInfoManager() const { return m_sessionInfo; }

    // The script of the next request of `service` (the TestService when null).
    void Script(TestScript script, ActorRef service = nullptr);
    int ReleaseWithheld(ActorRef service = nullptr);
    int GetWithheldCount(ActorRef service = nullptr);
    std::vector<ReceivedRequest> GetReceived(ActorRef service = nullptr);

    void SetToken(const std::string& token, SessionInfo info);
    void SetAuthSettings(SessionInfoManager::AuthSettings settings);
    void HoldLookups(bool hold);
    int GetHeldLookups();
    void SetLookupFailure(const std::string& text);

    // Stops the actor system (also run by the destructor).
    void Stop();

private:
    ActorRef Pick(const ActorRef& service) const { return service ? service : m_testService; }

    HubOptions m_options;
    std::unique_ptr<ActorSystem> m_system;
    ActorRef m_sessionInfo;
    ActorRef m_testService;
    bool m_stopped = false;
};
} // namespace TestHub
