#include "Session/ServerSession/ServerSessionActor.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <Poco/URI.h>

#include "Actors/PromiseMessage.h"
#include "Actors/TcpTransport/TcpTransport.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "Node/ServerInfoDiscovererBase.h"
#include "Platform/Termination.h"
#include "Service/ServiceExceptions.h"
#include "Session/Authentication/ClientAuthContext.h"
#include "Session/ServerSession/AuthProxyBase.h"
#include "Session/ServerSession/SessionProxyBase.h"
#include "Session/VolmarkLoginControl.h"
#include "Settings/Settings.h"

namespace
{
std::shared_ptr<ServerSessionHost> ResolveSessionHost(TcpTransport* transport, const std::string& volmarkId)
{
    if (!transport)
        return nullptr;
    return MakeServerSessionHost(transport->ResolveHost(Poco::URI("actor.tcp://" + volmarkId)));
}

// A setting as an unsigned 32-bit number; a value that is not one keeps the default, with a warning.
uint64_t ReadUnsignedSetting(const Settings& settings, const std::string& key, uint64_t defaultValue,
                             const Logger& logger)
{
    const Poco::Dynamic::Var value = settings.GetSetting(key, Poco::Dynamic::Var(defaultValue));
    try
    {
        return value.convert<uint32_t>();
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(logger, "Setting ", key, " is not an unsigned 32-bit number (", e.what(), "); using ", defaultValue,
                    ".");
        return defaultValue;
    }
}

bool SameActor(const std::shared_ptr<ActorRefBase>& a, const std::shared_ptr<ActorRefBase>& b)
{
    return a.get() == b.get();
}

void AddUnlessListed(std::vector<std::shared_ptr<ActorRefBase>>& list, const std::shared_ptr<ActorRefBase>& ref,
                     bool& added)
{
    added = std::none_of(list.begin(), list.end(), [&](const auto& entry) { return SameActor(entry, ref); });
    if (added)
        list.push_back(ref);
}

void RemoveAll(std::vector<std::shared_ptr<ActorRefBase>>& list, const std::shared_ptr<ActorRefBase>& ref)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return SameActor(entry, ref); }),
               list.end());
}

bool SameLocalEndpoint(const boost::asio::ip::tcp::endpoint& a, const boost::asio::ip::tcp::endpoint& b)
{
    // Family, address (with the IPv6 scope id) and port.
    return a == b;
}

std::string TextOf(const std::exception& e)
{
    return GetExceptionInnerWhat(e);
}
} // namespace

ServerSessionActor::ServerSessionActor(TcpTransport* transport, std::string volmarkId,
                                       std::weak_ptr<ActorRefBase> discoverer,
                                       const std::shared_ptr<ActorRefBase>& sessionProxy,
                                       const std::shared_ptr<ActorRefBase>& authProxy,
                                       const std::shared_ptr<ActorRefBase>& loginControl, Settings* settings)
    : ServerSessionActor(ResolveSessionHost(transport, volmarkId), volmarkId, std::move(discoverer), sessionProxy,
                         authProxy, loginControl, settings, nullptr)
{
}

ServerSessionActor::ServerSessionActor(std::shared_ptr<ServerSessionHost> host, std::string volmarkId,
                                       std::weak_ptr<ActorRefBase> discoverer,
                                       const std::shared_ptr<ActorRefBase>& sessionProxy,
                                       const std::shared_ptr<ActorRefBase>& authProxy,
                                       const std::shared_ptr<ActorRefBase>& loginControl, Settings* settings,
                                       std::shared_ptr<const ServerSessionClock> clock)
    : m_volmarkId(std::move(volmarkId)), m_host(std::move(host)), m_discoverer(std::move(discoverer)),
      m_sessionProxy(sessionProxy), m_authProxy(authProxy), m_loginControl(loginControl),
      m_clock(clock ? std::move(clock) : std::make_shared<const ServerSessionClock>()), m_logger(ACTOR_NAME)
{
    if (settings)
    {
        // A source without the check interval gives the same 2000 ms as no source at all.
        m_connCheckInterval =
            ReadUnsignedSetting(*settings, CONN_CHECK_INTERVAL_KEY, DEFAULT_CONN_CHECK_INTERVAL_MS, m_logger);
        m_renewInterval = ReadUnsignedSetting(*settings, RENEW_TOKEN_INTERVAL_KEY, DEFAULT_RENEW_INTERVAL_S, m_logger);
    }
    m_nextCheckDelay = m_connCheckInterval;
}

// --- Actor ---

void ServerSessionActor::OnStart()
{
    if (m_host)
        ScheduleConnCheck();
    else
        m_heartbeat = true; // nobody is told, and the first check stays pending for good
}

void ServerSessionActor::OnReceive(std::unique_ptr<Message> message)
{
    CallableActor::OnReceive(std::move(message));
}

void ServerSessionActor::OnStop()
{
    m_stopping = true;
    if (!m_heartbeatObservers.empty())
    {
        AwaitObserversGone();
        if (!m_heartbeatObservers.empty())
            LOG_WARNING(m_logger, "Stopping with ", m_heartbeatObservers.size(),
                        " heartbeat observer(s) still registered after ", STOP_WAIT_MS, " ms.");
    }
    m_heartbeatObservers.clear();
    m_tokenObservers.clear();
    CallableActor::OnStop();
}

void ServerSessionActor::AwaitObserversGone()
{
    // While this actor stops, the runtime refuses the calls made to it, deregistrations included: an
    // observer that is itself stopping (or gone) can never leave the list, so it is dropped at once. Only
    // an observer still running is waited for, in steps of STOP_POLL_MS, up to STOP_WAIT_MS.
    const uint64_t start = m_clock->MonotonicMicros();
    for (;;)
    {
        RemoveStoppedObservers();
        if (m_heartbeatObservers.empty())
            return;
        const uint64_t elapsedMs = (m_clock->MonotonicMicros() - start) / 1000;
        if (elapsedMs >= static_cast<uint64_t>(STOP_WAIT_MS))
            return;
        AwaitStopPoll(std::min<int64_t>(STOP_POLL_MS, STOP_WAIT_MS - static_cast<int64_t>(elapsedMs)));
    }
}

void ServerSessionActor::RemoveStoppedObservers()
{
    m_heartbeatObservers.erase(std::remove_if(m_heartbeatObservers.begin(), m_heartbeatObservers.end(),
                                              [](const std::shared_ptr<ActorRefBase>& observer)
                                              {
                                                  const ActorState state = observer->GetState();
                                                  return state == ActorState::STOPPING || state == ActorState::STOPPED;
                                              }),
                               m_heartbeatObservers.end());
}

void ServerSessionActor::AwaitStopPoll(int64_t milliseconds)
{
    // A promise, as ResumableActor::AwaitFor makes it, but timed by the session's clock: a stopping actor
    // still takes promises.
    auto timer = std::make_unique<PromiseMessage>(GetSelfWeak());
    std::shared_ptr<FutureMessage> expired = timer->GetFuture();
    expired->Complete(nullptr);
    m_clock->ScheduleAfter(*this, milliseconds, GetSelf(), std::move(timer));
    Await(expired);
}

// --- observers ---

void ServerSessionActor::RegisterObserver(std::shared_ptr<ActorRefBase> observer)
{
    bool added = false;
    AddUnlessListed(m_heartbeatObservers, observer, added);
    if (added && !m_firstCheckPending)
        Async(GetCurrentPriority(), observer, &HeartbeatObserver::HeartbeatChanged, m_heartbeat);
}

void ServerSessionActor::DeregisterObserver(std::shared_ptr<ActorRefBase> observer)
{
    RemoveAll(m_heartbeatObservers, observer);
}

void ServerSessionActor::RegisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer)
{
    bool added = false;
    AddUnlessListed(m_tokenObservers, observer, added);
}

void ServerSessionActor::DeregisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer)
{
    RemoveAll(m_tokenObservers, observer);
}

void ServerSessionActor::NotifyHeartbeatObservers(bool alive)
{
    for (const auto& observer : m_heartbeatObservers)
        Async(GetCurrentPriority(), observer, &HeartbeatObserver::HeartbeatChanged, alive);
}

void ServerSessionActor::NotifySessionTokenObservers(const std::string& sessionToken)
{
    std::vector<std::shared_ptr<FutureMessage>> calls;
    calls.reserve(m_tokenObservers.size());
    // A copy: an observer may deregister while the calls are awaited.
    const std::vector<std::shared_ptr<ActorRefBase>> observers = m_tokenObservers;
    for (const auto& observer : observers)
        calls.push_back(
            Async(MessagePriority::High, observer, &SessionTokenObserver::OnSessionTokenChanged, sessionToken));
    AwaitAll(calls.begin(), calls.end());
}

// --- heartbeat ---

void ServerSessionActor::ScheduleConnCheck()
{
    std::shared_ptr<ActorRefBase> self = GetSelf();
    m_clock->ScheduleAfter(*this, static_cast<int64_t>(m_nextCheckDelay), self,
                           CreateQuery(GetCurrentPriority(), self, &HeartbeatAux::CheckConnectionStatus));
}

void ServerSessionActor::CheckConnectionStatus()
{
    // Only the actor's own timer sends it, and only with a host.
    if (!m_host)
        return;
    try
    {
        PerformNetworkCheck();
    }
    catch (const std::exception& e)
    {
        LOG_DEBUG(m_logger, "Check network status failed: ", TextOf(e));
        SetHeartbeat(false);
    }
    ScheduleConnCheck();
}

void ServerSessionActor::PerformNetworkCheck()
{
    const boost::asio::ip::tcp::endpoint previousLocal = m_lastConnectionInfo.localEndpoint;
    m_lastConnectionInfo = m_host->GetActivePath();
    const bool connected = m_lastConnectionInfo.state == TcpConnectionState::Connected;
    if (connected)
    {
        if (m_heartbeat && !SameLocalEndpoint(previousLocal, m_lastConnectionInfo.localEndpoint))
        {
            LOG_NOTICE(m_logger, "Server connection reset without a heartbeat gap, forcing reconnect handling.");
            SetHeartbeat(false);
        }
    }
    else
    {
        m_host->TryConnect();
        const bool connectedNow = m_host->GetActivePath().state == TcpConnectionState::Connected;
        if (!connectedNow)
        {
            if (std::shared_ptr<ActorRefBase> discoverer = m_discoverer.lock())
            {
                LOG_DEBUG(m_logger, "Triggering server discovery ...");
                Async(GetCurrentPriority(), discoverer, &ServerInfoDiscovererBase::DiscoverServerInfo);
            }
        }
    }
    SetHeartbeat(connected);
}

void ServerSessionActor::SetHeartbeat(bool alive)
{
    if (alive == m_heartbeat || m_heartbeatStopped)
        return;
    if (alive)
    {
        if (!OnReconnect())
            return;
        // The reconnection login suspended this check: a StopHeartbeat meanwhile keeps the heartbeat false.
        if (m_heartbeatStopped || m_heartbeat)
            return;
    }
    else
    {
        if (m_loginMethod == LoginMethod::WebService)
            ++m_renewalGeneration; // the pending volmark token check does nothing when it fires
        LOG_WARNING(m_logger, "Heartbeat lost.");
    }
    m_heartbeat = alive;
    m_firstCheckPending = false;
    NotifyHeartbeatObservers(alive);
}

bool ServerSessionActor::OnReconnect()
{
    if (!m_firstCheckPending)
    {
        if (!ReconnectLoginSafe())
        {
            m_nextCheckDelay = GetFailedLoginConnCheckInterval() * 1000;
            return false;
        }
        LOG_NOTICE(m_logger, "Heartbeat restored.");
    }
    LOG_NOTICE(m_logger, "Server connection set to: ", EndpointText(m_lastConnectionInfo.localEndpoint), " -> ",
               m_lastConnectionInfo.remoteEndpoint.name);
    m_nextCheckDelay = m_connCheckInterval;
    return true;
}

bool ServerSessionActor::ShouldLogin() const
{
    if (DEBUG_CONDITION(DebugConditionNames::ServerSessionActorDontSkipLogin))
        return true;
    if (m_loginMethod == LoginMethod::WebService)
        return true;
    return m_lastLoginTime + m_renewInterval * 1000000 < m_clock->MonotonicMicros();
}

bool ServerSessionActor::ReconnectLoginSafe()
{
    MutexGuard guard(m_loginMutex);
    // Decided once the login is ours: a login that ran while this one waited may have made it needless.
    if (!ShouldLogin())
        return true;
    const LoginMethod method = m_loginMethod;
    try
    {
        switch (method)
        {
        case LoginMethod::None:
            return true;
        case LoginMethod::Password:
            return RenewPasswordLogin();
        case LoginMethod::Sso:
            return Login(m_ssoTokens, LoginMethod::Sso);
        case LoginMethod::WebService:
            VolmarkTokensLogin(true);
            return true;
        }
    }
    catch (const std::exception&)
    {
        // A volmark token login reports its own failures.
        if (method != LoginMethod::WebService)
            LOG_DEBUG(m_logger, GetExceptionMessage(std::current_exception(),
                                                    "Session login failed: ", ExceptionDetails::Detailed));
        return false;
    }
    return true;
}

uint64_t ServerSessionActor::GetFailedLoginConnCheckInterval() const
{
    return DEBUG_CONDITION(DebugConditionNames::ServerSessionActorFailedLoginConnCheckInterval)
               ? 1
               : FAILED_LOGIN_CHECK_INTERVAL_S;
}

void ServerSessionActor::StopHeartbeat()
{
    LOG_NOTICE(m_logger, "Heartbeat stopped explicitly.");
    SetHeartbeat(false);
    m_heartbeatStopped = true;
}

// --- logins ---

void ServerSessionActor::RequireSessionProxy() const
{
    if (!m_sessionProxy)
        VELOR_THROW(InvalidStateException("No session proxy!"));
}

bool ServerSessionActor::Login(const UserTokens& tokens, LoginMethod method)
{
    RequireSessionProxy();
    std::string sessionToken;
    if (method == LoginMethod::WebService)
        sessionToken = Await(MessagePriority::High, m_sessionProxy, &SessionProxyBase::Login, tokens.accessToken);
    else
        sessionToken = Await(MessagePriority::High, m_sessionProxy, &SessionProxyBase::LegacyLogin, tokens);
    m_sessionToken = sessionToken;
    NotifySessionTokenObservers(sessionToken);
    m_lastLoginTime = m_clock->MonotonicMicros();
    return true;
}

bool ServerSessionActor::HubTokensHeld() const
{
    return !m_hubIdToken.getSubject().empty() || !m_hubRefreshToken.getSubject().empty();
}

bool ServerSessionActor::SsoTokensHeld() const
{
    return !m_ssoTokens.idToken.empty() || !m_ssoTokens.accessToken.empty();
}

void ServerSessionActor::CheckSsoTokensSettable() const
{
    if (HubTokensHeld())
        VELOR_THROW(InvalidStateException("Cannot set sso tokens!"));
}

void ServerSessionActor::CheckHubTokensSettable() const
{
    if (SsoTokensHeld())
        VELOR_THROW(InvalidStateException("Cannot set hub tokens!"));
}

void ServerSessionActor::SetHubTokens(const std::string& idToken, const std::string& refreshToken)
{
    CheckHubTokensSettable();
    // Both parse before either is replaced.
    Poco::JWT::Token id(idToken);
    Poco::JWT::Token refresh(refreshToken);
    m_hubIdToken = std::move(id);
    m_hubRefreshToken = std::move(refresh);
}

bool ServerSessionActor::DoPasswordLogin(const Poco::JWT::Token& idToken)
{
    RequireSessionProxy();
    UserTokens tokens;
    const std::string text = idToken.toString();
    tokens.idToken = SecureString(text.begin(), text.end());
    return Login(tokens, LoginMethod::Password);
}

bool ServerSessionActor::SsoLogin(const UserTokens& tokens)
{
    MutexGuard guard(m_loginMutex);
    CheckSsoTokensSettable();
    Login(tokens, LoginMethod::Sso);
    // Kept only once the hub took them: a refused login leaves the earlier login in place.
    m_ssoTokens = tokens;
    m_loginMethod = LoginMethod::Sso;
    return true;
}

std::string ServerSessionActor::PasswordLogin(const Auth::UserCredentials& credentials)
{
    if (!m_authProxy)
        VELOR_THROW(InvalidStateException("No authentication proxy!"));
    MutexGuard guard(m_loginMutex);
    std::unique_ptr<ClientAuthContext> context =
        AuthHelper::CreateClientContext(credentials.key.name, credentials.password);
    std::unique_ptr<AuthChallengeParams> challenge =
        Await(GetCurrentPriority(), m_authProxy, &AuthProxyBase::Init, context->GenerateAuthInit());
    if (!challenge)
        challenge = std::make_unique<AuthChallengeParams>();
    // A "DEFAULT" login needs no proof and makes no session login; the session stays as it was.
    if (challenge->loginKind == DEFAULT_LOGIN_KIND)
        return DEFAULT_LOGIN_KIND;
    context->SetAuthChallenge(*challenge);
    std::unique_ptr<AuthCompletedParams> completed =
        Await(GetCurrentPriority(), m_authProxy, &AuthProxyBase::Proof, context->GenerateAuthProof());
    if (!completed || completed->idToken.empty() || completed->refreshToken.empty())
        VELOR_THROW(UnauthorizedException("Unauthorized!"));
    CheckHubTokensSettable();
    Poco::JWT::Token idToken(completed->idToken);
    Poco::JWT::Token refreshToken(completed->refreshToken);
    DoPasswordLogin(idToken);
    // The new tokens replace the old ones only with the session login done; the old refresh token was not
    // spent by this login, so a failure above leaves a working renewal behind.
    m_hubIdToken = std::move(idToken);
    m_hubRefreshToken = std::move(refreshToken);
    m_loginMethod = LoginMethod::Password;
    LOG_NOTICE(m_logger, "Completed ", challenge->loginKind, " login.");
    ScheduleTokenRenewal();
    return challenge->loginKind;
}

bool ServerSessionActor::RenewPasswordLogin()
{
    if (!m_authProxy)
        VELOR_THROW(InvalidStateException("No authentication proxy!"));
    RenewTokensParams renewal;
    renewal.refreshToken = m_hubRefreshToken.toString();
    const TokensParams tokens = Await(MessagePriority::High, m_authProxy, &AuthProxyBase::RenewTokens, renewal);
    // Stored at once: the hub has spent the old refresh token, only the new one renews from now on.
    SetHubTokens(tokens.idToken, tokens.refreshToken);
    return DoPasswordLogin(m_hubIdToken);
}

void ServerSessionActor::ScheduleTokenRenewal()
{
    ++m_renewalGeneration;
    LOG_DEBUG(m_logger, "Scheduling next token refresh after ", m_renewInterval, " seconds.");
    std::shared_ptr<ActorRefBase> self = GetSelf();
    m_clock->ScheduleAfter(*this, static_cast<int64_t>(m_renewInterval * 1000), self,
                           CreateQuery(MessagePriority::High, self, &HeartbeatAux::RequestTokenRenewal,
                                       static_cast<unsigned long long>(m_renewalGeneration)));
}

void ServerSessionActor::RequestTokenRenewal(unsigned long long generation)
{
    if (generation != m_renewalGeneration)
        return;
    MutexGuard guard(m_loginMutex);
    // A login that ran while this tick waited has scheduled a renewal of its own.
    if (generation != m_renewalGeneration)
        return;
    if (m_loginMethod == LoginMethod::WebService)
    {
        try
        {
            VolmarkTokensLogin(true);
        }
        catch (const std::exception&)
        {
            // Reported, and the next check scheduled, by the login itself.
        }
    }
    else if (m_loginMethod == LoginMethod::Password)
    {
        RequestPasswordLoginTokenRenewal();
    }
}

void ServerSessionActor::RequestPasswordLoginTokenRenewal()
{
    std::string failure;
    bool renewed = false;
    try
    {
        renewed = RenewPasswordLogin();
    }
    catch (const std::exception& e)
    {
        failure = TextOf(e);
    }
    if (renewed)
    {
        m_renewInterval = PASSWORD_RENEW_INTERVAL_S;
        LOG_DEBUG(m_logger, "Completed hub token refresh.");
    }
    else
    {
        m_renewInterval = FAILED_RENEW_INTERVAL_S;
        LOG_WARNING(m_logger, "Token renewal failed: ", failure);
    }
    ScheduleTokenRenewal();
}

void ServerSessionActor::WebServiceLogin(const Auth::CryptoCredentials& credentials)
{
    if (!m_loginControl)
        VELOR_THROW(InvalidStateException("No volmark login control!"));
    MutexGuard guard(m_loginMutex);
    bool loggedIn = false;
    try
    {
        Await(GetCurrentPriority(), m_loginControl, &Auth::VolmarkLoginControl::ServerLogin, credentials);
        loggedIn = true;
    }
    catch (const std::exception&)
    {
    }
    if (!loggedIn)
        VELOR_THROW(UnauthorizedException("Unauthorized!"));
    // Fetching the token sets the volmark check interval; a login that fails leaves the earlier one.
    const uint64_t renewInterval = m_renewInterval;
    try
    {
        VolmarkTokensLogin(false);
    }
    catch (const std::exception&)
    {
        m_renewInterval = renewInterval;
        throw;
    }
    m_loginMethod = LoginMethod::WebService;
}

void ServerSessionActor::VolmarkTokensLogin(bool automatic)
{
    // No await runs inside a handler: the coroutine may resume on another thread.
    std::exception_ptr failure;
    bool unauthorized = false;
    std::string failureText;
    try
    {
        UserTokens tokens = FetchActiveVolmarkTokens();
        if (tokens.accessToken != m_volmarkTokens.accessToken || m_sessionToken.empty())
        {
            Login(tokens, LoginMethod::WebService);
            m_volmarkTokens = tokens;
        }
    }
    catch (const UnauthorizedException& e)
    {
        failure = std::current_exception();
        unauthorized = true;
        failureText = TextOf(e);
    }
    catch (const std::exception& e)
    {
        failure = std::current_exception();
        failureText = TextOf(e);
    }
    if (failure && unauthorized)
    {
        // A user who started the login hears of the refusal; only an automatic login ends the engine.
        if (automatic)
            TerminateOnUnauthorizedAutomaticLogin(failureText);
        std::rethrow_exception(failure);
    }
    if (failure)
    {
        LOG_WARNING(m_logger, "Volmark token renewal failed.", failureText);
        // A user's failed login leaves the renewal as it was.
        if (!automatic)
            std::rethrow_exception(failure);
    }
    m_renewInterval = GetVolmarkTokenRenewCheckTime();
    ScheduleTokenRenewal();
    if (failure)
        std::rethrow_exception(failure);
}

UserTokens ServerSessionActor::FetchActiveVolmarkTokens()
{
    if (!m_loginControl)
        VELOR_THROW(InvalidStateException("No volmark login control!"));
    SecureString token =
        Await(MessagePriority::High, m_loginControl, &Auth::VolmarkLoginControl::GetActiveVolmarkToken);
    m_renewInterval = GetVolmarkTokenRenewCheckTime();
    UserTokens tokens;
    tokens.accessToken = std::move(token);
    return tokens;
}

UserTokens ServerSessionActor::GetActiveVolmarkTokens()
{
    return FetchActiveVolmarkTokens();
}

uint64_t ServerSessionActor::GetVolmarkTokenRenewCheckTime() const
{
    return DEBUG_CONDITION(DebugConditionNames::ServerSessionActorTokenRenewCheckTime) ? 1
                                                                                       : VOLMARK_TOKEN_CHECK_INTERVAL_S;
}

void ServerSessionActor::TerminateOnUnauthorizedAutomaticLogin(const std::string& errorText)
{
    ++m_renewalGeneration;
    LOG_FATAL(m_logger, "Unauthorized automatic login. ", errorText);
    RequestTermination(errorText);
    // The session ends logged out: no method to repeat, no token for the proxies to send.
    m_loginMethod = LoginMethod::None;
    m_volmarkTokens = UserTokens();
    m_sessionToken.clear();
    NotifySessionTokenObservers(m_sessionToken);
}

SecureString ServerSessionActor::GetHubIdToken() const
{
    const std::string text = m_hubIdToken.toString();
    return SecureString(text.begin(), text.end());
}
