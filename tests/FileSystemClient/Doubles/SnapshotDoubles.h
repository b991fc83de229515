#pragma once
// Recording fakes for the snapshot-mode file system actors, each under the name the engine gives the real
// actor:
//
//   "GlobalKeystore"  RecordingKeyStore: the metadata store faces those actors call (procedure and cache
//                     registrations, snapshot observation, stale-metadata registration, synchronisation,
//                     the key store's flush). Every call is logged ("keystore <operation> [<argument>]");
//                     the snapshot list and the registered handlers are kept so that a test can notify.
//   inner actor       RecordingInner: takes every method call of any interface, logs
//                     "inner <interface> p<priority>" and rejects it with InternalErrorException
//                     "answered by the inner actor" - unless a canned FileSystem or FileSystemExtended
//                     object is given for the call's interface, which then answers it.
//
// Both are plain objects served by actors (ServingActor) or actors of their own; their state is read by
// the test between calls.

#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "Actors/CallableActor.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "FileSystem/Auth/AccessChangeObserver.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "FileSystem/Client/FileSystemInternal.h"
#include "FileSystem/Client/SnapshotActorProvider.h"
#include "FileSystemClient/ClientDoubles.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "MetaStore/MetaStore/StaleMetadata.h"
#include "MetaStore/MetaStoreSnapshot/SnapshotInterfaces.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"
#include "TestSupport/NotImplementedFileSystem.h"

namespace ClientTest
{
class RecordingKeyStore : public MetaStoreProcControl,
                          public MetaStoreCacheControl,
                          public SnapshotObservable,
                          public StaleMetadata,
                          public SynchronizerControl,
                          public TupleKeyStore
{
public:
    explicit RecordingKeyStore(EventLog* log) : m_log(log) {}

    void SetSnapshots(std::vector<SnapshotEntry> entries)
    {
        std::lock_guard lock(m_mutex);
        m_entries = std::move(entries);
    }
    // Tells every registered handler, on the calling thread (the handlers post to their actors).
    void Notify(const SnapshotEntry& entry)
    {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(m_mutex);
            handlers = m_handlers;
        }
        for (const Handler& handler : handlers)
            (*handler)(entry);
    }
    size_t HandlerCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_handlers.size();
    }
    // The registered procedures by name, in registration order.
    std::vector<std::pair<std::string, MetaStoreProcDefinition>> Procedures() const
    {
        std::lock_guard lock(m_mutex);
        return m_procedures;
    }

    // MetaStoreProcControl
    void RegisterReadWriteProcedure(const std::string& name, const MetaStoreProcDefinition&) override
    {
        Add("keystore RegisterReadWriteProcedure " + name);
    }
    void RegisterReadOnlyProcedure(const std::string& name, const MetaStoreProcDefinition& procedure) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_procedures.emplace_back(name, procedure);
        }
        Add("keystore RegisterReadOnlyProcedure " + name);
    }

    // MetaStoreCacheControl
    void RegisterRequestBuilder(const MetaStoreRequestBuilder&) override { Add("keystore RegisterRequestBuilder"); }
    void RegisterPrefetcher(std::unique_ptr<CachePrefetcher>) override { Add("keystore RegisterPrefetcher"); }
    void SetOfflineMode(bool) override { Add("keystore SetOfflineMode"); }
    void SetEvictionEnabled(bool) override { Add("keystore SetEvictionEnabled"); }
    void DropCache() override { Add("keystore DropCache"); }
    void PinRanges(const std::vector<TupleRange>&, MetaStorePinType) override { Add("keystore PinRanges"); }
    void UnpinRanges(const std::vector<TupleRange>&) override { Add("keystore UnpinRanges"); }
    uint64_t GetPinnedRangesCount() const override { return 0; }
    void RefreshRange(const TupleRange&) override { Add("keystore RefreshRange"); }

    // SnapshotObservable
    std::vector<SnapshotEntry> RegisterSnapshotObserver(const Handler& handler) override
    {
        Add("keystore RegisterSnapshotObserver");
        std::lock_guard lock(m_mutex);
        m_handlers.push_back(handler);
        return m_entries;
    }
    void DeregisterSnapshotObserver(const Handler& handler) override
    {
        Add("keystore DeregisterSnapshotObserver");
        std::lock_guard lock(m_mutex);
        for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it)
            if ((*it)->Equals(handler.get()))
            {
                m_handlers.erase(it);
                break;
            }
    }

    // StaleMetadata
    uint32_t RegisterStaleMetaObserver(const std::shared_ptr<ActorRefBase>&) override
    {
        Add("keystore RegisterStaleMetaObserver");
        return 7;
    }
    void DeregisterStaleMetaObserver(uint32_t id) override
    {
        Add("keystore DeregisterStaleMetaObserver " + std::to_string(id));
    }

    // SynchronizerControl
    void Synchronize() override { Add("keystore Synchronize"); }
    void SuspendSync() override { Add("keystore SuspendSync"); }
    void ResumeSync() override { Add("keystore ResumeSync"); }
    SyncStatus GetCurrentSyncStatus() const override { return {}; }

    // TupleKeyStore
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { NotImplemented(); }
    void Commit(std::shared_ptr<TupleWriteBatch>) override { NotImplemented(); }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery&) const override { NotImplemented(); }
    void Flush() override { Add("keystore Flush"); }

private:
    void Add(std::string event) const
    {
        if (m_log)
            m_log->Add(std::move(event));
    }

    EventLog* m_log;
    mutable std::mutex m_mutex;
    std::vector<SnapshotEntry> m_entries;
    std::vector<Handler> m_handlers;
    std::vector<std::pair<std::string, MetaStoreProcDefinition>> m_procedures;
};

inline std::string InterfaceName(const std::type_info& type)
{
    if (type == typeid(FileSystem))
        return "FileSystem";
    if (type == typeid(FileSystemControl))
        return "FileSystemControl";
    if (type == typeid(Auth::AccessChangeObserver))
        return "AccessChangeObserver";
    if (type == typeid(FileSystemExtended))
        return "FileSystemExtended";
    if (type == typeid(FileSystemInternal))
        return "FileSystemInternal";
    if (type == typeid(Config::Configurable))
        return "Configurable";
    if (type == typeid(SnapshotActorProvider))
        return "SnapshotActorProvider";
    return "other";
}

class RecordingInner : public CallableActorBase
{
public:
    static constexpr const char* ANSWER = "answered by the inner actor";

    // `tag` follows "inner" in the log lines ("inner12 FileSystem p0").
    RecordingInner(EventLog* log, Config::SettingList settings, FileSystem* canned = nullptr, std::string tag = "",
                   FileSystemExtended* cannedExtended = nullptr)
        : settings(std::move(settings)), m_log(log), m_canned(canned), m_cannedExtended(cannedExtended),
          m_tag(std::move(tag))
    {
    }

    void OnReceive(std::unique_ptr<Message> message) override
    {
        auto* query = dynamic_cast<QueryBase*>(message.get());
        auto* call = query ? dynamic_cast<MethodCallBase*>(query->PeekQuestion()) : nullptr;
        if (!call)
        {
            UnknownMessageHandler(std::move(message));
            return;
        }
        m_log->Add("inner" + m_tag + " " + InterfaceName(call->GetInterface()) + " p" +
                   std::to_string(static_cast<int>(query->GetPriority())));
        try
        {
            if (m_canned && call->GetInterface() == typeid(FileSystem))
                query->Answer(static_cast<MethodCall<FileSystem>*>(call)->CallMethod(m_canned), GetHost());
            else if (m_cannedExtended && call->GetInterface() == typeid(FileSystemExtended))
                query->Answer(static_cast<MethodCall<FileSystemExtended>*>(call)->CallMethod(m_cannedExtended),
                              GetHost());
            else
                VELOR_THROW(InternalErrorException(ANSWER));
        }
        catch (const ExceptionWrapperBase& wrapped)
        {
            query->Reject(wrapped.MakePtr());
        }
        catch (const std::exception& e)
        {
            query->Reject(CurrentExceptionFix(e));
        }
    }

    const Config::SettingList settings;

private:
    EventLog* m_log;
    FileSystem* m_canned;
    FileSystemExtended* m_cannedExtended;
    std::string m_tag;
};

// A snapshot record as the metadata store lists it.
inline SnapshotObservable::SnapshotEntry Snapshot(uint32_t id, SnapshotState state, bool synced, std::string name = "",
                                                  uint64_t time = 0)
{
    SnapshotObservable::SnapshotEntry entry;
    entry.id = id;
    entry.state = state;
    entry.synced = synced;
    entry.name = std::move(name);
    entry.creationTime = time;
    return entry;
}
} // namespace ClientTest
