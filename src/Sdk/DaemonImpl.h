#pragma once
// VelorNativeSdk::DaemonImpl: the client daemon of one SDK link. It is the client Daemon without crash
// handlers (the host process keeps its own), and it answers what the link context needs to build the
// administrator's object: the hub's public key, the administrators' group key of the logged-in user, a
// data stores manager, the node id and the volmark's format.
//
// The answers come from the engine's actors, looked up by name in the link's actor system, through
// blocking calls on the calling host thread; GetNodeId, GetVolmarkVersion and CreateDataStoresManager
// need a linked volmark.

#include <memory>
#include <string>

#include "Client/Daemon.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Volmark/VolmarkVersion.h"

class FileSystemClientBase;
class RSACryptoBase;

namespace VelorNativeSdk
{
class DataStoresManager;

class DaemonImpl : public ::Daemon
{
public:
    using ::Daemon::Daemon;

    void InstallCrashHandlers() override {}

    // InitException "Initialization error." without a linked volmark or its configuration actor;
    // std::runtime_error "Hub RSA public key not found in config" when no value is stored.
    std::string GetHubRsaPublicKey() const;
    // Null without a linked volmark, without the identity actor, or for a user who is no administrator.
    std::shared_ptr<RSACryptoBase> GetAdminGroupCrypto() const;
    std::unique_ptr<DataStoresManager> CreateDataStoresManager();
    NodeId GetNodeId() const;
    VolmarkVersion GetVolmarkVersion() const;
    // The engine of the linked volmark; null when none is linked.
    FileSystemClientBase* GetEngine() const;

private:
    FileSystemClientBase& RequireEngine() const;
};
} // namespace VelorNativeSdk
