#include "Sdk/DataStoresManager.h"

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "KeyRangeLocking/KeyRangeLockingBase.h"
#include "KeyRangeLocking/KeyRangeLockingDefinitions.h"
#include "MetaStore/Common/SyncStore.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Metadata/MetadataExceptions.h"

namespace VelorNativeSdk
{
namespace
{
constexpr auto A = Tuple::Adaptive;

bool IsTupleElement(const TupleElement& e)
{
    const auto t = e.GetType();
    return t == TupleElementType::Tuple || t == TupleElementType::Tuple8 || t == TupleElementType::Tuple32;
}
bool IsStringElement(const TupleElement& e)
{
    const auto t = e.GetType();
    return t == TupleElementType::String || t == TupleElementType::String8 || t == TupleElementType::String32;
}

[[noreturn]] void MalformedResult(const ConstTuple& result)
{
    VELOR_THROW(DataStoresException("Malformed result of the linked files listing"), result.ToPrettyString());
}

// The hub reports a missing store with a text that contains "does not exist" (exact case).
[[noreturn]] void HandleErrors(const std::string& error)
{
    if (error.find("does not exist") != std::string::npos)
        VELOR_THROW(DataStoreNotFoundException(error));
    VELOR_THROW(DataStoresException(error));
}

Tuple MakeCursorTuple(const std::optional<CursorState>& cursor)
{
    if (!cursor)
        return Tuple();
    if (!cursor->fileId)
        return Tuple::Make<A>(cursor->keyId);
    return Tuple::Make<A>(cursor->keyId, cursor->fileId->ToTupleElement());
}
} // namespace

DataStoresManager::DataStoresManager(ActorSystem* actorSystem, NodeId nodeId,
                                     std::shared_ptr<ActorRefBase> keyRangeLocking)
    : KeyStoreProxyHolder(actorSystem), CommonDataStoresManager(keyStoreProxy.get()), m_actorSystem(actorSystem),
      m_nodeId(nodeId), m_keyRangeLocking(std::move(keyRangeLocking))
{
}

DataStoresManager::~DataStoresManager() = default;

std::vector<FileId> DataStoresManager::GetLinkedFilesById(const DataStoreKeyId&, std::optional<uint32_t>) const
{
    VELOR_THROW(DataStoresException("GetLinkedFilesById is not supported on the client"));
}

std::shared_ptr<ActorRefBase> DataStoresManager::GetRemoteKeyStore() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_remoteKeyStore && m_actorSystem)
        m_remoteKeyStore = m_actorSystem->GetActorFor(REMOTE_KEYSTORE_ACTOR);
    if (!m_remoteKeyStore)
        VELOR_THROW(InitException("Initialization error."), REMOTE_KEYSTORE_ACTOR);
    return m_remoteKeyStore;
}

ListLinkedFilesResult DataStoresManager::GetLinkedFilesByName(const std::string& name, uint32_t limit,
                                                              const std::optional<CursorState>& cursor) const
{
    ProcParams params(ListExternalFilesByDataStoreNameProcName, Tuple::Make<A>(name, limit), Tuple(),
                      ProcParams::UNLIMITED_SIZE, ProcParams::UNLIMITED_KEYS, std::nullopt);
    params.second = MakeCursorTuple(cursor);
    const StageProcResult answer =
        ExternCall(MessagePriority::Normal, GetRemoteKeyStore(), &SyncStore::InvokeStageProc, params);
    const ConstTuple& result = answer.result;

    // The error text comes first: with an error nothing else of the result is read.
    if (result.ElementCount() < 3)
        VELOR_THROW(std::out_of_range("elementIndex too big"), result.ElementCount());
    if (!IsStringElement(result.Get(2)))
        MalformedResult(result);
    const std::string error = result.Get(2).TextAsString();
    if (!error.empty())
        HandleErrors(error);
    if (!IsTupleElement(result.Get(0)) || !IsTupleElement(result.Get(1)))
        MalformedResult(result);

    ListLinkedFilesResult page;
    const ConstTuple files = result.Get(0).AsTuple();
    const size_t count = files.ElementCount();
    page.files.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const TupleElement element = files.Get(i);
        if (element.GetType() != TupleElementType::Version)
            MalformedResult(result);
        page.files.push_back(FileId::FromTupleElement(element));
    }
    const ConstTuple next = result.Get(1).AsTuple();
    if (!next.IsEmpty())
    {
        if (next.Get(0).GetType() != TupleElementType::Uuid)
            MalformedResult(result);
        CursorState state;
        state.keyId = next.Get(0).AsUuid();
        if (next.ElementCount() >= 2)
        {
            const TupleElement file = next.Get(1);
            if (file.GetType() == TupleElementType::Version)
                state.fileId = FileId::FromTupleElement(file);
            else if (file.GetType() != TupleElementType::Empty)
                MalformedResult(result);
        }
        page.next = state;
    }
    return page;
}

std::shared_ptr<ActorRefBase> DataStoresManager::RequireLocking() const
{
    if (!m_keyRangeLocking)
        VELOR_THROW(InitException("Initialization error."), KEY_RANGE_LOCKING_ACTOR);
    return m_keyRangeLocking;
}

void DataStoresManager::LockDataStoresRange()
{
    const TupleRange keys = ExternalFilesKvHelper::DataStores::MakeKeyRange();
    KeyRangeLocking::LockParams params;
    params.ranges
        .emplace_back(KeyRangeLocking::LockOwner{m_nodeId, 0}, KeyRangeLocking::LockType::Exclusive, keys.Begin(),
                      keys.End())
        .retentionTime = KeyRangeLocking::LOCK_RETENTION_TIME;
    params.waitTime = KeyRangeLocking::LOCK_WAIT_TIME;
    params.timeout = std::chrono::seconds(0);
    const KeyRangeLocking::LockResult acquired =
        ExternCall(MessagePriority::High, RequireLocking(), &KeyRangeLocking::KeyRangeLockingBase::Lock, params);
    if (!acquired.granted)
        VELOR_THROW(LockingException("Failed to acquire data stores lock"));
}

void DataStoresManager::UnlockDataStoresRange()
{
    KeyRangeLocking::UnlockRangeParams range;
    range.owner = KeyRangeLocking::LockOwner{m_nodeId, 0};
    range.range = ExternalFilesKvHelper::DataStores::MakeKeyRange();
    ExternCall(MessagePriority::High, RequireLocking(), &KeyRangeLocking::KeyRangeLockingBase::UnlockRange,
               std::vector<KeyRangeLocking::UnlockRangeParams>{range});
}

bool DataStoresManager::IsExternalFilesConfigured() const
{
    std::shared_ptr<ActorRefBase> manager = m_actorSystem ? m_actorSystem->GetActorFor(CONFIG_MANAGER_ACTOR) : nullptr;
    if (!manager)
        return false;
    Config::Setting setting;
    if (!ExternCall(MessagePriority::Normal, manager, &ConfigManagerBase::TryGetSetting, std::string("FileSystem"),
                    std::string("ExternalFilesEnabled"), ConfigManagerBase::Effective, &setting))
        return false;
    return Config::GetOptionalBool(setting) != Config::OptionalBoolean::Unset;
}

void DataStoresManager::CommitTelemetry(const Tuple& key, const Tuple& value)
{
    std::shared_ptr<TupleWriteBatch> batch = keyStoreProxy->CreateWriteBatch();
    batch->Put(key, value);
    keyStoreProxy->Commit(std::move(batch));
}
} // namespace VelorNativeSdk
