#pragma once
// VelorNativeSdk::DataStoresManager: the data-store registry of one linked volmark, run on host threads.
//
// The registry's records are read and written through the metadata key store actor (every store call is
// a blocking call into it). Added here:
//   - the files linked to a data store, a page at a time, from the hub's stored procedure
//     "ListExternalFilesByDataStoreName" through the remote key store ("RemoteKeystore");
//   - the hub's exclusive key-range lock over every data-store record, owned by (this node, lock id 0),
//     which orders changes between machines (not between threads of one process: the administrator
//     object serialises those itself);
//   - whether external files were ever configured on the volmark, and the write of a telemetry record.
//
// Thread-safe: cached actor references are filled under a mutex; no lock is held while calling actors.
// The actor system is borrowed and must outlive the manager.

#include <memory>
#include <mutex>

#include "Common/BasicTypes/Version.h"
#include "Metadata/DataStores/CommonDataStoresManager.h"
#include "Sdk/TupleKeyStoreActorProxy.h"

class ActorRefBase;
class ActorSystem;

namespace VelorNativeSdk
{
namespace Detail
{
// Holds the key store proxy so that it exists before the registry base that uses it is built.
struct KeyStoreProxyHolder
{
    explicit KeyStoreProxyHolder(ActorSystem* actorSystem)
        : keyStoreProxy(std::make_unique<TupleKeyStoreActorProxy>(actorSystem))
    {
    }
    std::unique_ptr<TupleKeyStoreActorProxy> keyStoreProxy;
};
} // namespace Detail

class DataStoresManager : private Detail::KeyStoreProxyHolder, public ::CommonDataStoresManager
{
public:
    static constexpr const char* REMOTE_KEYSTORE_ACTOR = "RemoteKeystore";
    static constexpr const char* KEY_RANGE_LOCKING_ACTOR = "KeyRangeLockingProxy";
    static constexpr const char* CONFIG_MANAGER_ACTOR = "ClientConfigManager";

    DataStoresManager(ActorSystem* actorSystem, NodeId nodeId, std::shared_ptr<ActorRefBase> keyRangeLocking);
    ~DataStoresManager() override;

    std::vector<FileId> GetLinkedFilesById(const DataStoreKeyId& keyId, std::optional<uint32_t> limit) const override;
    ListLinkedFilesResult GetLinkedFilesByName(const std::string& name, uint32_t limit,
                                               const std::optional<CursorState>& cursor) const override;

    // LockingException "Failed to acquire data stores lock" when the hub did not grant it in time.
    void LockDataStoresRange();
    void UnlockDataStoresRange();
    bool IsExternalFilesConfigured() const;
    void CommitTelemetry(const Tuple& key, const Tuple& value);
    std::shared_ptr<ActorRefBase> GetRemoteKeyStore() const;

private:
    std::shared_ptr<ActorRefBase> RequireLocking() const;

    ActorSystem* m_actorSystem;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<ActorRefBase> m_remoteKeyStore;
    NodeId m_nodeId;
    std::shared_ptr<ActorRefBase> m_keyRangeLocking;
};
} // namespace VelorNativeSdk
