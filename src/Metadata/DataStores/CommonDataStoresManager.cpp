#include "Metadata/DataStores/CommonDataStoresManager.h"

#include <chrono>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Metadata/MetadataExceptions.h"

namespace
{
using Kv = ExternalFilesKvHelper;

template <class F> void ForEach(TupleKeyStore* store, const TupleRange& range, F&& f)
{
    auto it = store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        f(it->GetKey(), it->GetValue());
}
} // namespace

CommonDataStoresManager::CommonDataStoresManager(TupleKeyStore* store) : m_store(store)
{
    if (!m_store)
        VELOR_THROW(InvalidArgumentException("The data store registry needs a key store"));
}

DataStoreInfo CommonDataStoresManager::Add(const std::string& name, const DataStore& store) const
{
    if (name.empty())
        VELOR_THROW(DataStoresException("Cannot add data stores with an empty name"));
    if (Get(name))
        VELOR_THROW(DataStoreAlreadyExistsException("Data store with name " + name + " already exists"));
    const S3DataStore& s3 = std::get<S3DataStore>(store);
    if (s3.urlExpirationMinutes < MIN_URL_EXPIRATION_MINUTES)
        VELOR_THROW(
            DataStoresException("urlExpirationMinutes must be at least " + std::to_string(MIN_URL_EXPIRATION_MINUTES)));
    if (s3.urlExpirationMinutes > MAX_URL_EXPIRATION_MINUTES)
        VELOR_THROW(
            DataStoresException("urlExpirationMinutes cannot exceed " + std::to_string(MAX_URL_EXPIRATION_MINUTES)));
    DataStoreInfo info;
    info.name = name;
    info.keyId = m_uuidGenerator.Generate();
    info.store = store;
    auto batch = m_store->CreateWriteBatch();
    batch->Put(Kv::DataStores::MakeKey(name), Kv::DataStores::MakeValue(info.keyId, store));
    m_store->Commit(batch);
    return info;
}

void CommonDataStoresManager::Remove(const std::string& name) const
{
    if (!Get(name))
        VELOR_THROW(DataStoreNotFoundException("Data store with name " + name + " does not exist"));
    if (!GetLinkedFilesByName(name, 1, std::nullopt).files.empty())
        VELOR_THROW(DataStoreHasLinkedFilesException("Cannot remove data store with associated files"), name);
    auto batch = m_store->CreateWriteBatch();
    batch->Delete(Kv::DataStores::MakeKey(name));
    m_store->Commit(batch);
}

std::optional<std::string> CommonDataStoresManager::GetName(const DataStoreKeyId& keyId) const
{
    std::optional<std::string> name;
    const Tuple key = Kv::DataStoreNameIndex::MakeKey(keyId);
    ForEach(m_store, TupleRange::MakeSingleton(key),
            [&](const ConstTuple&, const ConstTuple& value)
            {
                if (value.ElementCount() > 0)
                    name = value.Get(0).TextAsString();
            });
    return name;
}

std::optional<DataStoreKeyId> CommonDataStoresManager::GetKeyId(const std::string& name) const
{
    const auto info = Get(name);
    return info ? std::optional<DataStoreKeyId>(info->keyId) : std::nullopt;
}

std::optional<DataStoreInfo> CommonDataStoresManager::Get(const std::string& name) const
{
    std::optional<DataStoreInfo> info;
    ForEach(m_store, TupleRange::MakeSingleton(Kv::DataStores::MakeKey(name)),
            [&](const ConstTuple& key, const ConstTuple& value) { info = Kv::DataStores::Parse(key, value); });
    if (info && HasPendingRekey(name))
        info->rekeyState = static_cast<uint8_t>(DataStoreRekeyState::InProgress);
    return info;
}

std::vector<DataStoreInfo> CommonDataStoresManager::List() const
{
    std::vector<DataStoreInfo> result;
    ForEach(m_store, Kv::DataStores::MakeKeyRange(),
            [&](const ConstTuple& key, const ConstTuple& value)
            { result.push_back(Kv::DataStores::Parse(key, value)); });
    for (auto& info : result)
        if (HasPendingRekey(info.name))
            info.rekeyState = static_cast<uint8_t>(DataStoreRekeyState::InProgress);
    return result;
}

DataStoreInfo CommonDataStoresManager::InitializeRekey(const std::string& name, const std::string& accessKey,
                                                       const ConstTuple& secretKeyForHub,
                                                       const ConstTuple& secretKeyForAdminGroup) const
{
    auto info = Get(name);
    if (!info)
        VELOR_THROW(DataStoreNotFoundException("Data store with name " + name + " does not exist"));
    auto* s3 = std::get_if<S3DataStore>(&info->store);
    if (!s3)
        VELOR_THROW(DataStoresException("Unsupported data store type with name " + name));
    const DataStoreKeyId previous = info->keyId;
    const std::string previousAccessKey = s3->accessKey;
    s3->accessKey = accessKey;
    s3->hubSecretKey = Tuple(secretKeyForHub);
    s3->adminSecretKey = Tuple(secretKeyForAdminGroup);
    info->keyId = m_uuidGenerator.Generate();
    info->rekeyState = static_cast<uint8_t>(DataStoreRekeyState::InProgress);

    auto batch = m_store->CreateWriteBatch();
    batch->Put(Kv::DataStoreRekeys::MakeKey(name, previous), Kv::DataStoreRekeys::MakeValue(0, previousAccessKey));
    batch->Put(Kv::DataStores::MakeKey(name), Kv::DataStores::MakeValue(info->keyId, info->store));
    m_store->Commit(batch);
    return *info;
}

void CommonDataStoresManager::CreateRekey(const DataStoreRekey& rekey, const std::string& accessKey) const
{
    auto batch = m_store->CreateWriteBatch();
    batch->Put(Kv::DataStoreRekeys::MakeKey(rekey.dataStoreName, rekey.keyId),
               Kv::DataStoreRekeys::MakeValue(0, accessKey));
    m_store->Commit(batch);
}

void CommonDataStoresManager::MarkRekeyForGc(const DataStoreRekey& rekey) const
{
    const Tuple key = Kv::DataStoreRekeys::MakeKey(rekey.dataStoreName, rekey.keyId);
    std::optional<std::string> accessKey;
    ForEach(m_store, TupleRange::MakeSingleton(key),
            [&](const ConstTuple&, const ConstTuple& value)
            { accessKey = value.ElementCount() > 1 ? value.Get(1).TextAsString() : std::string(); });
    if (!accessKey)
        return;
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    auto batch = m_store->CreateWriteBatch();
    batch->Put(key, Kv::DataStoreRekeys::MakeValue(now ? now : 1, *accessKey));
    m_store->Commit(batch);
}

std::vector<DataStoreRekeyEntry> CommonDataStoresManager::GetRekeys() const
{
    std::vector<DataStoreRekeyEntry> result;
    ForEach(m_store, Kv::DataStoreRekeys::MakeKeyRange(),
            [&](const ConstTuple& key, const ConstTuple& value)
            { result.push_back(Kv::DataStoreRekeys::Parse(key, value)); });
    return result;
}

bool CommonDataStoresManager::HasPendingRekey(const std::string& name) const
{
    bool pending = false;
    ForEach(m_store, Kv::DataStoreRekeys::MakeKeyRange(name),
            [&](const ConstTuple& key, const ConstTuple& value)
            {
                if (Kv::DataStoreRekeys::Parse(key, value).gcTimestamp == 0)
                    pending = true;
            });
    return pending;
}
