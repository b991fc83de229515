#include "Client/Daemon.h"

#include <Poco/Util/LayeredConfiguration.h>

#include "Actors/ActorSystem.h"
#include "Client/Client.h"
#include "Client/LinkToFileSystemParams.h"
#include "Client/RestfulServiceBase.h"
#include "Client/SystemContext.h"
#include "Client/VelorServiceBase.h"
#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemClientBase.h"
#include "ObjectStore/S3/AwsSdkManager.h"
#include "Platform/PocoSsl.h"
#include "Service/ServiceExceptions.h"

namespace
{
// Guards the reason of an engine's request to end the process: set from the engine's threads.
std::mutex& TerminationMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

Daemon::Daemon(Poco::Util::LayeredConfiguration* configuration, ClientFactory clientFactory, VelorServiceBase* service,
               const Config::ConfigSettingsBuilder* settingsBuilder, RestServiceFactory restServiceFactory,
               ProxyResolverFactory proxyResolverFactory, ConfigurationHook configurationHook)
    : m_logger("Daemon"), m_configuration(configuration), m_clientFactory(std::move(clientFactory)), m_service(service),
      m_settingsBuilder(settingsBuilder), m_restServiceFactory(std::move(restServiceFactory)),
      m_proxyResolverFactory(std::move(proxyResolverFactory)), m_configurationHook(std::move(configurationHook))
{
}

Daemon::~Daemon()
{
    try
    {
        Stop();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_logger, "Stopping the daemon at destruction failed: ", GetExceptionInnerWhat(e));
    }
}

void Daemon::Start()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_started)
        return;
    if (m_configurationHook)
        m_configurationHook(m_configuration);
    InitializePocoSsl();
    AwsSdkManager::InitApi();
    try
    {
        if (!m_restServiceFactory)
            VELOR_THROW(InitException("Initialization error."), "REST service factory");
        m_restService = m_restServiceFactory("RestfulService", 0, "127.0.0.1");
        if (!m_restService)
            VELOR_THROW(InitException("Initialization error."), "REST service");
        m_restService->Start();
        InstallCrashHandlers();
    }
    catch (...)
    {
        m_restService.reset();
        AwsSdkManager::ShutdownApi();
        throw;
    }
    m_started = true;
    LOG_INFO(m_logger, "Daemon started");
}

void Daemon::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_started)
        return;
    SetState(DaemonStatus::State::Unlinking, "Stopping the client...");
    std::exception_ptr failure;
    try
    {
        DoUnlink();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (m_restService)
    {
        try
        {
            m_restService->EnterStoppingStage();
            m_restService->Stop();
        }
        catch (const std::exception& e)
        {
            LOG_ERROR(m_logger, "Stopping the REST service failed: ", GetExceptionInnerWhat(e));
        }
        m_restService.reset();
    }
    AwsSdkManager::ShutdownApi();
    m_started = false;
    SetState(DaemonStatus::State::Unlinked, "");
    LOG_INFO(m_logger, "Daemon stopped");
    if (failure)
        std::rethrow_exception(failure);
}

void Daemon::InstallCrashHandlers()
{
    // Crash handlers belong to the program that owns the process; this build installs none.
    LOG_DEBUG(m_logger, "No crash handlers installed");
}

std::unique_ptr<Client> Daemon::CreateClient(const SystemContext& context)
{
    if (!m_clientFactory)
        VELOR_THROW(InitException("Initialization error."), "client factory");
    return m_clientFactory(context);
}

bool Daemon::IsStarted() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_started;
}

std::future<void> Daemon::LinkToFS(const LinkToFileSystemParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_started)
        VELOR_THROW(InvalidStateException("The daemon is not started."));
    if (m_state != DaemonStatus::State::Unlinked || m_client)
        VELOR_THROW(InvalidStateException("A volmark is linked already or a link is in progress."));
    SetState(DaemonStatus::State::Linking, "Setting up the link procedure...");
    return std::async(std::launch::async, [this, params] { DoLink(params); });
}

std::future<void> Daemon::UnlinkFromFS()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SetState(DaemonStatus::State::Unlinking, "Unlinking...");
    return std::async(std::launch::async,
                      [this]
                      {
                          std::lock_guard<std::recursive_mutex> inner(m_mutex);
                          try
                          {
                              DoUnlink();
                          }
                          catch (...)
                          {
                              SetState(DaemonStatus::State::Unlinked, "");
                              throw;
                          }
                          SetState(DaemonStatus::State::Unlinked, "");
                      });
}

void Daemon::DoLink(const LinkToFileSystemParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    {
        std::lock_guard<std::mutex> termination(TerminationMutex());
        m_terminationReason.clear();
    }
    try
    {
        m_actorSystem = std::make_unique<ActorSystem>();
        m_context = std::make_unique<SystemContext>();
        m_context->actorSystem = m_actorSystem.get();
        m_context->configuration = m_configuration;
        m_context->restService = m_restService.get();
        m_context->rootPath = params.rootPath;
        m_context->requestTermination = [this](const std::string& reason) { OnTerminationRequest(reason); };

        std::unique_ptr<Client> client = CreateClient(*m_context);
        if (!client)
            VELOR_THROW(InitException("Initialization error."), "client");
        std::exception_ptr linkFailure;
        try
        {
            client->Link(params);
        }
        catch (...)
        {
            linkFailure = std::current_exception();
        }
        m_client = std::move(client);
        std::string reason;
        {
            std::lock_guard<std::mutex> termination(TerminationMutex());
            reason = m_terminationReason;
        }
        // A request to end the process outranks the error it caused: it is what the host must see.
        if (!reason.empty())
            VELOR_THROW(TerminateClientException("The volmark engine asked to end the process: " + reason));
        if (linkFailure)
            std::rethrow_exception(linkFailure);
        if (m_service && m_service->IsRunningAsService())
            m_service->PersistLinkParams(params, m_password);
    }
    catch (...)
    {
        ReleaseLink();
        SetState(DaemonStatus::State::Unlinked, "");
        throw;
    }
    SetState(DaemonStatus::State::Linked, "Linked");
}

void Daemon::DoUnlink()
{
    std::exception_ptr failure;
    if (m_client)
    {
        try
        {
            m_client->Unlink();
        }
        catch (...)
        {
            failure = std::current_exception();
        }
    }
    ReleaseLink();
    if (failure)
        std::rethrow_exception(failure);
}

void Daemon::ReleaseLink()
{
    if (m_client)
    {
        try
        {
            m_client->Unlink();
        }
        catch (const std::exception& e)
        {
            LOG_ERROR(m_logger, "Stopping the engine failed: ", GetExceptionInnerWhat(e));
        }
        m_client.reset();
    }
    if (m_actorSystem)
    {
        m_actorSystem->Destroy(ActorSystem::DEFAULT_STOP_TIMEOUT_SECONDS);
        m_actorSystem.reset();
    }
    m_context.reset();
}

void Daemon::OnTerminationRequest(const std::string& reason)
{
    LOG_ERROR(m_logger, "The volmark engine asked to end the process (refused; the link fails instead): ", reason);
    std::lock_guard<std::mutex> termination(TerminationMutex());
    if (m_terminationReason.empty())
        m_terminationReason = reason.empty() ? std::string("no reason given") : reason;
}

void Daemon::SetState(DaemonStatus::State state, const std::string& text)
{
    m_state = state;
    m_stateText = text;
}

DaemonStatus Daemon::GetStatus() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    DaemonStatus status;
    status.state = m_state;
    status.stateText = m_stateText;
    status.runningAsService = m_service && m_service->IsRunningAsService();
    if (m_client)
    {
        status.mountPoint = m_client->GetMountPoint();
        if (const FileSystemClientBase* engine = m_client->GetEngine())
        {
            status.userName = engine->GetUserName();
            status.isAdmin = engine->IsCurrentMemberAdmin();
        }
    }
    std::lock_guard<std::mutex> termination(TerminationMutex());
    status.terminationReason = m_terminationReason;
    return status;
}

void Daemon::SetPassword(const char* password)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SecureString replacement(password ? password : "");
    m_password.swap(replacement);
}

ActorSystem* Daemon::GetActorSystem() const
{
    return m_actorSystem.get();
}

Client* Daemon::GetClient() const
{
    return m_client.get();
}
