#include "Sdk/LinkContext.h"

#include <Poco/Util/LayeredConfiguration.h>

#include "Client/Client.h"
#include "Client/LinkToFileSystemParams.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "FileSystem/Client/ClientSettingsBuilder.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemClientBase.h"
#include "Sdk/Connect.h"
#include "Sdk/DaemonImpl.h"
#include "Sdk/DataStoresManager.h"
#include "Sdk/DummyRestfulService.h"
#include "Sdk/FileSystem.h"
#include "Sdk/VelorService.h"

namespace VelorNativeSdk
{
LinkContext::LinkContext(std::string volmarkId, std::string identifier, std::string serviceAccountName,
                         Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration)
    : m_configuration(std::move(configuration)), m_settingsBuilder(std::make_unique<Config::ClientSettingsBuilder>()),
      m_service(std::make_unique<VelorService>()), m_volmarkId(std::move(volmarkId)),
      m_identifier(std::move(identifier)), m_serviceAccountName(std::move(serviceAccountName))
{
    m_clientDaemon = std::make_unique<DaemonImpl>(
        m_configuration.get(),
        [](const SystemContext& context)
        {
            // The SDK never mounts: the client gets no mounter factory.
            return std::make_unique<Client>(context, MounterFactory());
        },
        m_service.get(), m_settingsBuilder.get(),
        [](const std::string&, uint16_t, const std::string&) -> std::unique_ptr<RestfulServiceBase>
        { return std::make_unique<DummyRestfulService>(); },
        &DefaultProxyResolverBuilder, [](Poco::Util::LayeredConfiguration*) {});
}

LinkContext::~LinkContext()
{
    // The administrator's object borrows the engine's interfaces: it goes before the client daemon.
    m_connect.reset();
    m_fileSystem.reset();
}

void LinkContext::Link(const LinkToFileSystemParams& params)
{
    // A start that fails cleans up after itself inside the client daemon.
    m_clientDaemon->Start();
    try
    {
        // The SDK's credentials travel in the link parameters, not in the daemon's password.
        m_clientDaemon->SetPassword("");
        m_clientDaemon->LinkToFS(params).get();
        FileSystemClientBase* engine = m_clientDaemon->GetEngine();
        ::FileSystem* fileSystem = engine ? engine->GetFileSystem() : nullptr;
        if (!fileSystem)
            throw std::runtime_error("Failed to get FileSystem interface after linking");
        m_fileSystem = std::make_unique<FileSystem>(fileSystem, engine->GetFileSystemAudit());
    }
    catch (...)
    {
        try
        {
            m_clientDaemon->Stop();
        }
        catch (...)
        {
            // The link's own error is the one the host must see.
        }
        throw;
    }
}

void LinkContext::TearDown()
{
    m_removeLock.AwaitRemove();
    if (m_fileSystem)
        m_fileSystem->CloseOpenHandles();
    {
        std::lock_guard<std::mutex> lock(m_connectMutex);
        m_unlinked = true;
    }
    std::exception_ptr unlinkFailure;
    try
    {
        m_clientDaemon->UnlinkFromFS().get();
    }
    catch (...)
    {
        unlinkFailure = std::current_exception();
    }
    // Stop also after a failed unlink, so that nothing of the link keeps running.
    try
    {
        m_clientDaemon->Stop();
    }
    catch (...)
    {
        if (!unlinkFailure)
            throw;
    }
    if (unlinkFailure)
        std::rethrow_exception(unlinkFailure);
}

Connect* LinkContext::GetConnect()
{
    std::lock_guard<std::mutex> lock(m_connectMutex);
    if (m_unlinked)
        throw std::runtime_error("Not linked to volmark " + m_volmarkId + ".");
    if (m_connect)
        return m_connect.get();
    std::shared_ptr<RSACryptoBase> adminGroupCrypto = m_clientDaemon->GetAdminGroupCrypto();
    if (!adminGroupCrypto)
        throw std::runtime_error("Connect is not available: user is not an admin");
    const VolmarkVersion version = m_clientDaemon->GetVolmarkVersion();
    std::unique_ptr<DataStoresManager> manager = m_clientDaemon->CreateDataStoresManager();
    FileSystemClientBase* engine = m_clientDaemon->GetEngine();
    if (!engine)
        throw std::runtime_error("Not linked to volmark " + m_volmarkId + ".");
    ::FileSystem* fileSystem = engine->GetFileSystem();
    FileSystemExtended* fileSystemExtended = engine->GetFileSystemExtended();
    ExternalFiles* externalFiles = engine->GetExternalFiles();
    const std::string hubKey = m_clientDaemon->GetHubRsaPublicKey();
    const NodeId nodeId = m_clientDaemon->GetNodeId();
    m_connect = std::make_unique<Connect>(version, std::move(manager), fileSystem, fileSystemExtended, externalFiles,
                                          std::move(adminGroupCrypto), hubKey, nodeId, m_serviceAccountName);
    return m_connect.get();
}

LinkContext::Status LinkContext::GetStatus() const
{
    const DaemonStatus status = m_clientDaemon->GetStatus();
    return Status{status.userName, status.mountPoint, status.isAdmin};
}
} // namespace VelorNativeSdk
