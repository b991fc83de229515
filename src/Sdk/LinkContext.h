#pragma once
// VelorNativeSdk::LinkContext: one linked volmark inside the SDK. Owns the link's client daemon (with the
// inert service object and REST service it needs), the remove lock that host calls hold while they are
// inside the link, the table of the host's open files once linked, and on first demand the
// administrator's object.
//
//   created --Link--> linked --TearDown--> torn down (only destroyed afterwards)
//        \--Link throws--> link failed (client daemon stopped; the SDK daemon drops the context)
//
// Locks: the remove lock (held by every C call inside the link) is outside the connect mutex, which
// guards the administrator's object and the unlinked flag for the whole of GetConnect.
// Link and TearDown run under the SDK daemon's serialisation; GetConnect and GetStatus from any thread.
// Destruction does not tear down: the SDK daemon calls TearDown first.

#include <memory>
#include <mutex>
#include <string>

#include <Poco/AutoPtr.h>

#include "Sdk/BlockingRemoveLock.h"

namespace Config
{
class ClientSettingsBuilder;
}
namespace Poco::Util
{
class LayeredConfiguration;
}
struct LinkToFileSystemParams;

namespace VelorNativeSdk
{
class Connect;
class DaemonImpl;
class FileSystem;
class VelorService;

class LinkContext
{
public:
    struct Status
    {
        std::string user;
        std::string mountPoint; // always empty: the SDK never mounts
        bool isAdmin = false;
    };

    LinkContext(std::string volmarkId, std::string identifier, std::string serviceAccountName,
                Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration);
    ~LinkContext();
    LinkContext(const LinkContext&) = delete;
    LinkContext& operator=(const LinkContext&) = delete;

    // Starts the client daemon, links and wraps the engine's file system; blocks until done. On a failure
    // after the start the client daemon is stopped before the error goes on.
    void Link(const LinkToFileSystemParams& params);
    // Waits until no host call is inside the link, closes (flushing) the host's open files, unlinks and
    // stops the client daemon. The client daemon is stopped also when the unlink fails; the unlink's
    // error then goes on.
    void TearDown();
    // The administrator's object, created on first success; std::runtime_error "Connect is not available:
    // user is not an admin" for anyone else (checked again next time), "Not linked to volmark <id>." once
    // torn down.
    Connect* GetConnect();
    Status GetStatus() const;

    // The table of the host's open files; null until the link has succeeded.
    FileSystem* GetFileSystem() { return m_fileSystem.get(); }
    BlockingRemoveLock& GetRemoveLock() { return m_removeLock; }
    const std::string& GetVolmarkId() const { return m_volmarkId; }
    const std::string& GetIdentifier() const { return m_identifier; }
    DaemonImpl& GetClientDaemon() { return *m_clientDaemon; }

private:
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> m_configuration;
    std::unique_ptr<Config::ClientSettingsBuilder> m_settingsBuilder;
    std::unique_ptr<VelorService> m_service;
    std::unique_ptr<DaemonImpl> m_clientDaemon;
    BlockingRemoveLock m_removeLock;
    std::unique_ptr<FileSystem> m_fileSystem;
    std::mutex m_connectMutex;
    std::unique_ptr<Connect> m_connect;
    std::string m_volmarkId;
    std::string m_identifier;
    std::string m_serviceAccountName;
    bool m_unlinked = false;
};
} // namespace VelorNativeSdk
