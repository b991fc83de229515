#pragma once
// Test doubles for the configuration manager's neighbours: an in-memory tuple store behind a fake
// metadata store that records observer registrations, a lock service that records calls and can refuse,
// a synchronizer, crypto configurations, a target directory of recording components, and a
// non-re-entrant operation serializer.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConfigManager/ConfigManagerServices.h"
#include "ConfigManager/ServerCryptoConfig.h"
#include "ConfigManager/UserCryptoConfig.h"
#include "KeyRangeLocking/KeyRangeLockingBase.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "MetaStore/MetaStore/StaleMetadata.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"
#include "Settings/Detail/TupleAccess.h"

namespace ConfigTest
{

// The volmark's key store: a TupleMemKeyStore, with the observer service of a metadata store.
class FakeMetaStore : public TupleKeyStore,
                      public MetaStoreObservable,
                      public MetaStoreCacheControl,
                      public StaleMetadata
{
public:
    explicit FakeMetaStore(std::shared_ptr<TupleKeyStore> store = std::make_shared<TupleMemKeyStore>())
        : m_store(std::move(store))
    {
    }

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_store->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        if (failCommit)
            throw std::runtime_error("commit failed");
        ++commits;
        m_store->Commit(std::move(batch));
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return m_store->GetIterator(query);
    }
    void Flush() override {}

    uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter, const std::shared_ptr<ActorRefBase>&,
                              Scope) override
    {
        filters.push_back(filter);
        return static_cast<uint32_t>(filters.size());
    }
    void DeregisterObserver(uint32_t id) override { deregistered.push_back(id); }

    void PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType) override
    {
        pinned.insert(pinned.end(), ranges.begin(), ranges.end());
    }
    void RefreshRange(const TupleRange&) override { ++refreshes; }
    void RegisterRequestBuilder(const MetaStoreRequestBuilder&) override {}
    void RegisterPrefetcher(std::unique_ptr<CachePrefetcher>) override {}
    void SetOfflineMode(bool) override {}
    void SetEvictionEnabled(bool) override {}
    void DropCache() override {}
    void UnpinRanges(const std::vector<TupleRange>&) override {}
    uint64_t GetPinnedRangesCount() const override { return 0; }

    uint32_t RegisterStaleMetaObserver(const std::shared_ptr<ActorRefBase>&) override { return ++staleRegistrations; }
    void DeregisterStaleMetaObserver(uint32_t id) override { staleDeregistered.push_back(id); }

    // Raw access for tests.
    void Put(const ConstTuple& key, const ConstTuple& value)
    {
        auto batch = m_store->CreateWriteBatch();
        batch->Put(key, value);
        m_store->Commit(batch);
    }
    bool Get(const ConstTuple& key, Tuple* value) const
    {
        auto it = m_store->GetIterator(KeyRangeQuery::MakeSingleton(key));
        if (!it->IsValid())
            return false;
        *value = Tuple(it->GetValue());
        return true;
    }
    size_t Count(const TupleRange& range) const
    {
        size_t n = 0;
        for (auto it = m_store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit{}));
             it->IsValid(); it->MoveNext())
            ++n;
        return n;
    }

    std::vector<MetaStoreNotificationFilter> filters;
    std::vector<uint32_t> deregistered;
    std::vector<TupleRange> pinned;
    int refreshes = 0;
    uint32_t staleRegistrations = 0;
    std::vector<uint32_t> staleDeregistered;
    int commits = 0;
    bool failCommit = false;

private:
    std::shared_ptr<TupleKeyStore> m_store;
};

class FakeLockService : public KeyRangeLocking::KeyRangeLockingBase
{
public:
    KeyRangeLocking::LockResult Lock(const KeyRangeLocking::LockParams& params) override
    {
        locks.push_back(params);
        if (onLock)
            onLock();
        return {!refuse};
    }
    void UnlockAllLocksHeldByNode(NodeId) override {}
    void UnlockAllLocksWithLockId(const KeyRangeLocking::LockOwner&) override {}
    std::vector<KeyRangeLocking::LockRangeParams> ListRangeLocks() override { return {}; }
    void RenewLock(NodeId) override {}
    void UnlockRange(const std::vector<KeyRangeLocking::UnlockRangeParams>& ranges) override
    {
        unlocks.push_back(ranges);
        if (ranges.size() == failUnlockOf)
            VELOR_THROW(InvalidStateException("unlock failed"));
    }

    std::vector<KeyRangeLocking::LockParams> locks;
    std::vector<std::vector<KeyRangeLocking::UnlockRangeParams>> unlocks;
    bool refuse = false;
    // An unlock of this many ranges throws (after it is recorded); 0: none does.
    size_t failUnlockOf = 0;
    std::function<void()> onLock;
};

class FakeSynchronizer : public SynchronizerControl
{
public:
    void Synchronize() override
    {
        ++calls;
        if (onSync)
            onSync();
    }
    void SuspendSync() override {}
    void ResumeSync() override {}
    SyncStatus GetCurrentSyncStatus() const override { return {}; }
    int calls = 0;
    std::function<void()> onSync;
};

// Reversible stand-in for the user's AES crypto.
class FakeUserCrypto : public UserCryptoConfig
{
public:
    explicit FakeUserCrypto(char key = 0x5A) : m_key(key) {}
    std::string EncryptFsConfig(const std::string& plain) const override { return "fs:" + Xor(plain); }
    std::string DecryptFsConfig(const std::string& cipher) const override { return Xor(cipher.substr(3)); }
    std::string EncryptClientSetting(const std::string& plain, std::string* iv) const override
    {
        *iv = "iv-" + std::to_string(++m_ivs);
        return Xor(plain);
    }
    std::string DecryptClientSetting(const std::string& cipher, const std::string&) const override
    {
        return Xor(cipher);
    }
    SecureString GetConfigKey() const override { return SecureString(32, m_key); }

private:
    std::string Xor(std::string text) const
    {
        for (char& c : text)
            c ^= m_key;
        return text;
    }
    char m_key;
    mutable int m_ivs = 0;
};

class FakeServerCrypto : public ServerCryptoConfig
{
public:
    std::string Encrypt(const std::string& plain) const override { return "rsa:" + plain; }
    std::string Decrypt(const std::string& cipher) const override { return cipher.substr(4); }
    Tuple Encrypt(const ConstTuple& value) const override
    {
        return Config::Detail::TupleAccess::MakeOne("rsa:" + Config::Detail::TupleAccess::Bytes(value));
    }
    bool CanDecrypt() const override { return false; }
};

// A component that records what it is told.
class RecordingComponent : public Config::Configurable, public Config::ConfigObserver
{
public:
    void SetConfig(const Config::SettingList& settings) override
    {
        if (onSet)
            onSet();
        configs.push_back(settings);
        if (throwOnSet)
            throw std::runtime_error("component failed");
    }
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override { return effective; }
    Config::ConfigStatusList GetConfigStatus() override
    {
        ++statusCalls;
        return status;
    }
    void OnConfigChanged(const Config::SettingList& settings) override
    {
        changes.push_back(settings);
        if (throwOnChange)
            throw std::runtime_error("observer failed");
    }

    std::vector<Config::SettingList> configs;
    std::vector<Config::SettingList> changes;
    Config::EffectiveConfigMap effective;
    Config::ConfigStatusList status;
    int statusCalls = 0;
    bool throwOnSet = false;
    bool throwOnChange = false;
    std::function<void()> onSet;
};

class FakeTargets : public Config::ConfigTargetDirectory
{
public:
    std::shared_ptr<RecordingComponent> Add(const std::string& name)
    {
        auto component = std::make_shared<RecordingComponent>();
        components[name] = component;
        return component;
    }
    std::shared_ptr<Config::Configurable> GetConfigurable(const std::string& name) override
    {
        auto it = components.find(name);
        return it == components.end() ? nullptr : it->second;
    }
    std::shared_ptr<Config::ConfigObserver> GetObserver(const std::string& name) override
    {
        auto it = components.find(name);
        return it == components.end() ? nullptr : it->second;
    }
    std::map<std::string, std::shared_ptr<RecordingComponent>> components;
};

// Fails when acquired while held: the manager must never take it twice on one path.
class StrictSerializer : public Config::ConfigOperationSerializer
{
public:
    void Acquire() override
    {
        if (held)
            throw std::logic_error("operation serializer acquired twice");
        held = true;
        ++acquisitions;
    }
    void Release() override { held = false; }
    bool held = false;
    int acquisitions = 0;
};

class FakeClock
{
public:
    std::chrono::steady_clock::time_point Now() const { return now; }
    void Advance(std::chrono::seconds s) { now += s; }
    std::chrono::steady_clock::time_point now{};
};

} // namespace ConfigTest

#include "ConfigManager/FileSystemConfig.h"

namespace ConfigTest
{

// Volmark configuration records in a map; numbers and texts are encoded as one-element tuples.
class FakeFsConfig : public FileSystemConfig
{
public:
    void Store(const std::map<std::string, Value>& values, const std::vector<std::string>& deletions) override
    {
        ++stores;
        for (const auto& [name, value] : values)
            records.insert_or_assign(name, value);
        for (const auto& name : deletions)
            records.erase(name);
    }
    bool TryGetSetting(const std::string& name, uint64_t* out) override
    {
        const auto it = records.find(name);
        if (it == records.end() || !std::holds_alternative<uint64_t>(it->second))
            return false;
        *out = std::get<uint64_t>(it->second);
        return true;
    }
    bool TryGetSetting(const std::string& name, std::string* out) override
    {
        const auto it = records.find(name);
        if (it == records.end() || !std::holds_alternative<std::string>(it->second))
            return false;
        *out = std::get<std::string>(it->second);
        return true;
    }
    uint64_t DecodeUint64(const ConstTuple& value) const override { return value.Get(0).ScalarAsUint64(); }
    std::string DecodeText(const ConstTuple& value) const override
    {
        return Config::Detail::TupleAccess::Text(value.Get(0));
    }

    std::map<std::string, Value> records;
    int stores = 0;
};

} // namespace ConfigTest
