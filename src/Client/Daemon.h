#pragma once
// Daemon: the client daemon of one process part: it owns the REST service, and for a linked volmark the
// actor system and the Client that hosts the volmark's engine.
//
//   Daemon d(configuration, clientFactory, service, settingsBuilder, restFactory, proxyFactory, hook);
//   d.Start();                       // configuration hook, TLS, S3 API, REST service, crash handlers
//   d.LinkToFS(params).get();        // on a thread of its own: actor system, Client, engine
//   ... d.GetClient()->GetEngine() ...
//   d.UnlinkFromFS().get();          // on a thread of its own: engine stopped, actor system destroyed
//   d.Stop();
//
// States: unlinked -> linking -> linked -> unlinking -> unlinked; a failed link returns to unlinked
// with nothing of the link left running.
//
// The engine's request to end the process never ends or signals it: during a link it fails the link
// with TerminateClientException (and the link is cleaned up); once linked it is logged and shown in the
// status text until the unlink.
//
// Thread-safety: every operation may be called from any thread; one recursive mutex serialises them.
// Do not call LinkToFS while a link or unlink is running (the state check refuses it).

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "Common/Logger/Logger.h"
#include "Crypto/SecureString.h"

class ActorSystem;
class Client;
class ProxyResolverBase;
class RestfulServiceBase;
class VelorServiceBase;
struct LinkToFileSystemParams;
struct SystemContext;

namespace Config
{
class ConfigSettingsBuilder;
}
namespace Poco::Util
{
class LayeredConfiguration;
}

struct DaemonStatus
{
    enum class State : uint8_t
    {
        Unlinked = 0,
        Linking = 1,
        Linked = 2,
        Unlinking = 3,
    };
    State state = State::Unlinked;
    std::string stateText;
    std::string userName;
    std::string mountPoint;
    bool isAdmin = false;
    bool runningAsService = false;
    std::string terminationReason; // the engine's request to end the process, if any
};

class Daemon
{
public:
    using ClientFactory = std::function<std::unique_ptr<Client>(const SystemContext&)>;
    using RestServiceFactory = std::function<std::unique_ptr<RestfulServiceBase>(const std::string& name, uint16_t port,
                                                                                 const std::string& address)>;
    // The same type as ProxyResolverBuilder, spelled out to keep Asio out of this header.
    using ProxyResolverFactory =
        std::function<std::unique_ptr<ProxyResolverBase>(const std::string& name, const std::string& overrideText)>;
    using ConfigurationHook = std::function<void(Poco::Util::LayeredConfiguration*)>;

    Daemon(Poco::Util::LayeredConfiguration* configuration, ClientFactory clientFactory, VelorServiceBase* service,
           const Config::ConfigSettingsBuilder* settingsBuilder, RestServiceFactory restServiceFactory,
           ProxyResolverFactory proxyResolverFactory, ConfigurationHook configurationHook);
    virtual ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    virtual void Start();
    virtual void Stop();
    virtual void InstallCrashHandlers();
    virtual std::unique_ptr<Client> CreateClient(const SystemContext& context);

    std::future<void> LinkToFS(const LinkToFileSystemParams& params);
    std::future<void> UnlinkFromFS();
    DaemonStatus GetStatus() const;
    void SetPassword(const char* password);
    bool IsStarted() const;

protected:
    // Present while a volmark is linked (created by the link, destroyed by the unlink).
    ActorSystem* GetActorSystem() const;
    // Present from a successful link until the unlink.
    Client* GetClient() const;

private:
    void DoLink(const LinkToFileSystemParams& params);
    void DoUnlink();
    void ReleaseLink();
    void SetState(DaemonStatus::State state, const std::string& text);
    void OnTerminationRequest(const std::string& reason);

    Logger m_logger;
    mutable std::recursive_mutex m_mutex;
    Poco::Util::LayeredConfiguration* m_configuration;
    ClientFactory m_clientFactory;
    VelorServiceBase* m_service;
    const Config::ConfigSettingsBuilder* m_settingsBuilder;
    RestServiceFactory m_restServiceFactory;
    ProxyResolverFactory m_proxyResolverFactory;
    ConfigurationHook m_configurationHook;
    SecureString m_password;
    std::unique_ptr<RestfulServiceBase> m_restService;
    std::unique_ptr<ActorSystem> m_actorSystem;
    std::unique_ptr<Client> m_client;
    std::unique_ptr<SystemContext> m_context;
    DaemonStatus::State m_state = DaemonStatus::State::Unlinked;
    std::string m_stateText;
    std::string m_terminationReason;
    bool m_started = false;
};
