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

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/TcpTransport/TcpActorTransport.h"
#include "AuthService.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "CoordinationServices.h"
#include "KeyRangeLockingService.h"
#include "SessionInfoManagerService.h"
#include "SessionService.h"
#include "TestService.h"

namespace TestHub
{
struct HubOptions
{
    std::string volmarkId = "vm-test";
    KeyStackVersion testServiceKeyStack = KeyStackV3;
    // The TestService resolves tokens through the hub's session-information service.
    bool withSessionInfo = true;
    // A listening TcpActorTransport on 127.0.0.1 (port 0), server TLS 1.2 with a certificate whose CN and
    // SAN are the volmark id, issued by the test CA.
    bool listen = false;
    std::chrono::milliseconds idleTimeout{1800000};
    // With `listen`: the port to bind on 127.0.0.1 (0: any free one). A hub restarted on the port of one
    // that went away is how tests take the hub down and bring it back.
    uint16_t port = 0;
    // The TestService's answer when no script is queued (the echo unless set), and who is told of each
    // request it receives (on the hub's actor thread).
    TestScript testServiceDefaultScript;
    TestService::RequestObserver testServiceObserver;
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
    // "<volmarkId>/KeyRangeLockingService" (LockingServiceControl scripts it).
    ActorRef GetLockingService() const { return m_locking; }
    // "SessionService" (SessionServiceControl) and "AuthService" (AuthServiceControl), which share the HS256
    // key of the hub's tokens (random per hub).
    ActorRef GetSessionService() const { return m_sessionService; }
    ActorRef GetAuthService() const { return m_authService; }
    const std::string& GetTokenKey() const { return m_tokenKey; }
    // "<volmarkId>/TimeSyncService", "<volmarkId>/AtomicCounter", "<volmarkId>/EpochService", "RendezvousService".
    const CoordinationServices& GetCoordination() const { return m_coordination; }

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

    // With `listen`: the bound port, the PEM of the CA that issued the hub's certificate, and its file.
    uint16_t GetPort() const { return m_port; }
    const std::string& GetCaPem() const { return m_caPem; }
    const std::string& GetCaFile() const { return m_caFile; }
    const std::string& GetCertificateChain() const { return m_certificateChain; }
    const std::string& GetPrivateKey() const { return m_privateKey; }
    const std::shared_ptr<TcpActorTransport>& GetTransport() const { return m_transport; }

    // Stops the actor system (also run by the destructor).
    void Stop();

private:
    void Listen();
    ActorRef Pick(const ActorRef& service) const { return service ? service : m_testService; }

    HubOptions m_options;
    std::unique_ptr<ActorSystem> m_system;
    ActorRef m_sessionInfo;
    ActorRef m_testService;
    ActorRef m_locking;
    std::string m_tokenKey;
    ActorRef m_sessionService;
    ActorRef m_authService;
    CoordinationServices m_coordination;
    bool m_stopped = false;
    std::shared_ptr<TcpActorTransport> m_transport;
    uint16_t m_port = 0;
    std::string m_caPem;
    std::string m_caFile;
    std::string m_certificateChain;
    std::string m_privateKey;
};
} // namespace TestHub
