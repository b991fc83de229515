#pragma once
// ServerSessionActor ("ServerSession"): one linked volmark's session with the hub. It owns
//   - the heartbeat: true while the transport's connection to the hub is up and the session logged in;
//   - the credentials and tokens of the current login (hub tokens, SSO tokens or the volmark token);
//   - the session token of the last session login, which every registered service proxy attaches.
//
//   engine ── SsoLogin / PasswordLogin / WebServiceLogin ──┐        ┌── SessionProxy (Login, LegacyLogin)
//   timer  ── RequestTokenRenewal(generation) ─────────────┼─ login ┼── AuthProxy (Init, Proof, RenewTokens)
//   timer  ── CheckConnectionStatus ── reconnection login ─┘ (one   └── VolmarkLoginControl (identity actor)
//                │                                          at a time)        │
//                ├── host: GetActivePath / TryConnect                session token ──> token observers (5, awaited)
//                ├── discoverer: DiscoverServerInfo (fired while down)
//                └── heartbeat changes ──> heartbeat observers (not awaited)
//
// Heartbeat, one connection check every nextCheckDelay (connCheckInterval, 2000 ms):
//
//   | from    | the check finds                                | to      | effects                             |
//   |---------|------------------------------------------------|---------|-------------------------------------|
//   | Initial | connected                                      | Alive   | no login; observers told true       |
//   | Initial | not connected, or the check fails              | Initial | connect asked; discovery fired      |
//   | Alive   | not connected, or the check throws             | Lost    | "Heartbeat lost."; told false       |
//   | Alive   | connected from another local endpoint          | Alive   | told false, then (reconnected) true |
//   | Lost    | connected; no login needed, or login succeeded | Alive   | "Heartbeat restored."; told true    |
//   | Lost    | connected; login needed and failed             | Lost    | next check after 60 s; nobody told  |
//   | any     | StopHeartbeat                                  | Stopped | false for good                      |
//
// Renewal by login method (a timer whose generation is no longer current does nothing):
//   Password    new hub tokens from the refresh token and a session login; 600 s, 30 s after a failure
//   WebService  volmark token fetched every 10 s; a session login only when it changed
//   Sso, None   no timer; a reconnection older than renewInterval repeats the SSO login
//
// Logins (the three public ones, the renewals and the reconnection logins) run one at a time, in the
// order they asked, so a login's session token can never be overwritten by an older one. A public login
// changes the login method, the tokens and the renewal only when it succeeds; a failed one leaves them
// as they were. An UnauthorizedException of an automatic volmark token login (timer or reconnection)
// logs at fatal level, requests the process's termination through the termination hook (which ends the
// engine, never the host process) and leaves the session logged out; the same refusal in a
// WebServiceLogin a user started reaches that caller instead.
//
// At stop the actor waits for its heartbeat observers to deregister, at most STOP_WAIT_MS, then warns.
// The runtime refuses calls to a stopping actor, so the engine stops the observers first (they deregister
// in their own stop); observers that are stopping or stopped when the session stops are dropped at once,
// and only observers still running hold the stop, up to the bound.
//
// Everything runs on the actor's coroutine; while it awaits, its other operations are served. Timers and
// monotonic time come from a ServerSessionClock, the hub host from a ServerSessionHost, so tests drive
// both.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Poco/JWT/Token.h>

#include "Actors/CallableActor.h"
#include "Actors/Mutex.h"
#include "Actors/PromiseMessage.h"
#include "Actors/TcpTransport/TcpConnectionInfo.h"
#include "Common/Logger/Logger.h"
#include "Session/Heartbeat.h"
#include "Session/HeartbeatAux.h"
#include "Session/ServerSession.h"
#include "Session/ServerSession/ServerSessionClock.h"
#include "Session/ServerSession/ServerSessionHost.h"
#include "Session/SessionTokenObservable.h"
#include "Session/SessionTokenObserver.h"
#include "Session/SessionVolmarkTokenAccessor.h"

class Settings;
class TcpTransport;
class UnauthorizedException;

class ServerSessionActor
    : public CallableActor<Heartbeat, HeartbeatAux, ServerSession, SessionTokenObservable, SessionVolmarkTokenAccessor>
{
public:
    static constexpr const char* ACTOR_NAME = "ServerSession";

    enum class LoginMethod : uint8_t
    {
        None = 0,
        Password = 1,
        Sso = 2,
        WebService = 3,
    };

    static constexpr uint64_t DEFAULT_CONN_CHECK_INTERVAL_MS = 2000;
    static constexpr uint64_t DEFAULT_RENEW_INTERVAL_S = 600;
    static constexpr uint64_t PASSWORD_RENEW_INTERVAL_S = 600;
    static constexpr uint64_t FAILED_RENEW_INTERVAL_S = 30;
    static constexpr uint64_t FAILED_LOGIN_CHECK_INTERVAL_S = 60;
    static constexpr uint64_t VOLMARK_TOKEN_CHECK_INTERVAL_S = 10;
    static constexpr int64_t STOP_WAIT_MS = 30000;
    static constexpr int64_t STOP_POLL_MS = 50;
    static constexpr const char* CONN_CHECK_INTERVAL_KEY = "heartbeat.connCheckInterval";
    static constexpr const char* RENEW_TOKEN_INTERVAL_KEY = "scram.renewTokenInterval";
    static constexpr const char* DEFAULT_LOGIN_KIND = "DEFAULT";

    // The engine's form: the host of "actor.tcp://<volmarkId>" from the transport (none without a
    // transport: the heartbeat is then true from the start and no check runs). `settings` is optional.
    ServerSessionActor(TcpTransport* transport, std::string volmarkId, std::weak_ptr<ActorRefBase> discoverer,
                       const std::shared_ptr<ActorRefBase>& sessionProxy,
                       const std::shared_ptr<ActorRefBase>& authProxy,
                       const std::shared_ptr<ActorRefBase>& loginControl, Settings* settings);
    // The same over a given host (null: no host) and clock (null: the default clock).
    ServerSessionActor(std::shared_ptr<ServerSessionHost> host, std::string volmarkId,
                       std::weak_ptr<ActorRefBase> discoverer, const std::shared_ptr<ActorRefBase>& sessionProxy,
                       const std::shared_ptr<ActorRefBase>& authProxy,
                       const std::shared_ptr<ActorRefBase>& loginControl, Settings* settings,
                       std::shared_ptr<const ServerSessionClock> clock);

    // Actor
    void OnStart() override;
    void OnReceive(std::unique_ptr<Message> message) override;
    void OnStop() override;

    // Heartbeat
    void StopHeartbeat() override;
    void RegisterObserver(std::shared_ptr<ActorRefBase> observer) override;
    void DeregisterObserver(std::shared_ptr<ActorRefBase> observer) override;

    // HeartbeatAux
    bool GetConnectionStatus() const override { return m_heartbeat; }
    void CheckConnectionStatus() override;
    void RequestTokenRenewal(unsigned long long generation) override;

    // ServerSession
    bool SsoLogin(const UserTokens& tokens) override;
    std::string PasswordLogin(const Auth::UserCredentials& credentials) override;
    void WebServiceLogin(const Auth::CryptoCredentials& credentials) override;
    SecureString GetSsoAccessToken() const override { return m_ssoTokens.accessToken; }
    SecureString GetHubIdToken() const override;
    std::string GetSessionToken() const override { return m_sessionToken; }

    // SessionTokenObservable
    void RegisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) override;
    void DeregisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) override;

    // SessionVolmarkTokenAccessor
    UserTokens GetActiveVolmarkTokens() override;

private:
    // Heartbeat and checks.
    void ScheduleConnCheck();
    void PerformNetworkCheck();
    void SetHeartbeat(bool alive);
    bool OnReconnect();
    bool ShouldLogin() const;
    bool ReconnectLoginSafe();
    uint64_t GetFailedLoginConnCheckInterval() const;
    void NotifyHeartbeatObservers(bool alive);
    void AwaitObserversGone();
    void RemoveStoppedObservers();
    void AwaitStopPoll(int64_t milliseconds);

    // Logins; all but Login's callers hold m_loginMutex.
    bool Login(const UserTokens& tokens, LoginMethod method);
    void NotifySessionTokenObservers(const std::string& sessionToken);
    void CheckSsoTokensSettable() const;
    void CheckHubTokensSettable() const;
    bool HubTokensHeld() const;
    bool SsoTokensHeld() const;
    void SetHubTokens(const std::string& idToken, const std::string& refreshToken);
    bool DoPasswordLogin(const Poco::JWT::Token& idToken);
    bool RenewPasswordLogin();
    void ScheduleTokenRenewal();
    void RequestPasswordLoginTokenRenewal();
    // `automatic`: run by the renewal timer or a reconnection, not by a user's WebServiceLogin.
    void VolmarkTokensLogin(bool automatic);
    void TerminateOnUnauthorizedAutomaticLogin(const std::string& errorText);
    uint64_t GetVolmarkTokenRenewCheckTime() const;
    UserTokens FetchActiveVolmarkTokens();
    void RequireSessionProxy() const;

    std::string m_volmarkId;
    std::shared_ptr<ServerSessionHost> m_host;
    std::weak_ptr<ActorRefBase> m_discoverer;
    std::shared_ptr<ActorRefBase> m_sessionProxy;
    std::shared_ptr<ActorRefBase> m_authProxy;
    std::shared_ptr<ActorRefBase> m_loginControl;
    std::shared_ptr<const ServerSessionClock> m_clock;
    Logger m_logger;

    uint64_t m_connCheckInterval = DEFAULT_CONN_CHECK_INTERVAL_MS;
    uint64_t m_nextCheckDelay = DEFAULT_CONN_CHECK_INTERVAL_MS;
    TcpConnectionInfo m_lastConnectionInfo;
    std::vector<std::shared_ptr<ActorRefBase>> m_heartbeatObservers;
    std::vector<std::shared_ptr<ActorRefBase>> m_tokenObservers;
    UserTokens m_ssoTokens;
    Poco::JWT::Token m_hubIdToken;
    Poco::JWT::Token m_hubRefreshToken;
    UserTokens m_volmarkTokens;
    std::string m_sessionToken;
    bool m_heartbeat = false;
    bool m_heartbeatStopped = false;
    bool m_firstCheckPending = true;
    bool m_stopping = false;
    uint64_t m_renewInterval = DEFAULT_RENEW_INTERVAL_S;
    uint64_t m_lastLoginTime = 0;
    uint64_t m_renewalGeneration = 0;
    LoginMethod m_loginMethod = LoginMethod::None;
    Mutex m_loginMutex{this};
};
