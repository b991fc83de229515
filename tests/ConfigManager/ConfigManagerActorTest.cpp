#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Actors/NotificationEvent.h"

#include "ConfigManager/Actor/ClientConfigManagerActor.h"
#include "ConfigManager/Actor/ConfigAccess.h"
#include "Doubles/ConfigDoubles.h"
#include <thread>

using namespace Config;
using namespace ConfigTest;
namespace fs = boost::filesystem;

namespace
{

class GateControl
{
public:
    virtual ~GateControl() = default;
    virtual size_t Count() = 0;
    virtual void Open() = 0;
};

// The volmark's key-store actor: a FakeMetaStore served by message.
class StoreActor : public CallableActor<TupleKeyStore, MetaStoreObservable, MetaStoreCacheControl>
{
public:
    explicit StoreActor(std::shared_ptr<FakeMetaStore> store) : m_store(std::move(store)) {}
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_store->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override { m_store->Commit(std::move(batch)); }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return m_store->GetIterator(query);
    }
    void Flush() override {}
    uint32_t RegisterObserver(const MetaStoreNotificationFilter& f, const std::shared_ptr<ActorRefBase>& o,
                              Scope s) override
    {
        return m_store->RegisterObserver(f, o, s);
    }
    void DeregisterObserver(uint32_t id) override { m_store->DeregisterObserver(id); }
    void PinRanges(const std::vector<TupleRange>& r, MetaStorePinType t) override { m_store->PinRanges(r, t); }
    void RefreshRange(const TupleRange& r) override { m_store->RefreshRange(r); }
    void RegisterRequestBuilder(const MetaStoreRequestBuilder& b) override { m_store->RegisterRequestBuilder(b); }
    void RegisterPrefetcher(std::unique_ptr<CachePrefetcher> p) override { m_store->RegisterPrefetcher(std::move(p)); }
    void SetOfflineMode(bool offline) override { m_store->SetOfflineMode(offline); }
    void SetEvictionEnabled(bool enabled) override { m_store->SetEvictionEnabled(enabled); }
    void DropCache() override { m_store->DropCache(); }
    void UnpinRanges(const std::vector<TupleRange>& r) override { m_store->UnpinRanges(r); }
    uint64_t GetPinnedRangesCount() const override { return m_store->GetPinnedRangesCount(); }

private:
    std::shared_ptr<FakeMetaStore> m_store;
};

class LockActor : public CallableActor<KeyRangeLocking::KeyRangeLockingBase>
{
public:
    explicit LockActor(std::shared_ptr<FakeLockService> locks) : m_locks(std::move(locks)) {}
    KeyRangeLocking::LockResult Lock(const KeyRangeLocking::LockParams& p) override { return m_locks->Lock(p); }
    void UnlockRange(const std::vector<KeyRangeLocking::UnlockRangeParams>& r) override { m_locks->UnlockRange(r); }
    void UnlockAllLocksHeldByNode(NodeId) override {}
    void UnlockAllLocksWithLockId(const KeyRangeLocking::LockOwner&) override {}
    std::vector<KeyRangeLocking::LockRangeParams> ListRangeLocks() override { return {}; }
    void RenewLock(NodeId) override {}

private:
    std::shared_ptr<FakeLockService> m_locks;
};

// A component that registers for its own target when it starts, as block stages do.
class ComponentActor : public CallableActor<Configurable>
{
public:
    void OnStart() override
    {
        auto manager = GetActorFor(ClientConfigManagerActor::ACTOR_NAME);
        initial = RegisterTarget(GetSelf()->GetName(), manager);
        defaults = GetSettings("Other", manager);
        try
        {
            RegisterTarget(GetSelf()->GetName(), manager);
        }
        catch (const std::exception& e)
        {
            secondRegistration = GetExceptionInnerWhat(e);
        }
    }
    void SetConfig(const SettingList& settings) override { received.push_back(settings); }
    EffectiveConfigMap GetVariableEffectiveConfig() override { return {}; }
    ConfigStatusList GetConfigStatus() override { return {}; }

    SettingList initial;
    SettingList defaults;
    std::string secondRegistration;
    std::vector<SettingList> received;
};

SettingDefinition Def(const std::string& target, const std::string& name, const TupleElement& def,
                      SettingTemplate::Encryption kind)
{
    return SettingDefinition(SettingKey{target, name},
                             SettingTemplate(def, SettingTemplate::Immediate, SettingTemplate::Yes, 0, kind,
                                             SettingTemplate::LocalAndGlobal, "", ""));
}

} // namespace

TEST(ConfigManagerActorTest, ComponentsRegisterAndReceiveChangesThroughTheActor)
{
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("cfgactor-%%%%-%%%%");
    fs::create_directories(dir);
    auto store = std::make_shared<FakeMetaStore>();
    auto locks = std::make_shared<FakeLockService>();
    {
        ActorSystem system;
        auto storeRef = system.CreateActorOf("Store", [&] { return new StoreActor(store); });
        auto lockRef = system.CreateActorOf("Locks", [&] { return new LockActor(locks); });
        ClientConfigManagerActorParams params;
        params.nodeId = NodeId(3);
        params.metaStore = storeRef;
        params.rootPath = dir.string();
        auto managerRef = system.CreateActorOf(ClientConfigManagerActor::ACTOR_NAME,
                                               [&] { return new ClientConfigManagerActor(std::move(params)); });
        ExternCall(MessagePriority::Normal, managerRef, &ConfigManagerBase::RegisterDefinitions,
                   SettingDefinitionList{Def("Mgr", "Value", TupleElement(uint32_t(9)), SettingTemplate::Bootstrap),
                                         Def("Mgr", "Secret", TupleElement(std::string()), SettingTemplate::Common),
                                         Def("Other", "Value", TupleElement(uint32_t(3)), SettingTemplate::Bootstrap)});

        ComponentActor* component = nullptr;
        auto componentRef = system.CreateActorOf("Mgr", [&] { return component = new ComponentActor(); });
        ASSERT_NE(component, nullptr);
        // An outside call waits until the component has finished starting.
        ExternCall(MessagePriority::Normal, componentRef, &Configurable::GetConfigStatus);
        EXPECT_EQ(GetUint32("Value", component->initial), 9u);
        EXPECT_EQ(GetUint32("Value", component->defaults), 3u);
        EXPECT_EQ(component->secondRegistration, "Configurable actor or target already registered: Mgr");

        ExternCall(MessagePriority::Normal, managerRef, &ConfigManagerBase::SetGlobalConfig,
                   SettingList{Setting("Mgr.Value", uint32_t(7))});
        ASSERT_EQ(component->received.size(), 1u);
        EXPECT_EQ(component->received[0], SettingList{Setting("Mgr.Value", uint32_t(7))});

        // Login, then a first Common write: the key is created by a nested set inside the running one.
        ExternCall(MessagePriority::Normal, managerRef, &ClientConfigManagerBase::OnUserLogin, lockRef,
                   std::shared_ptr<UserCryptoConfig>(std::make_shared<FakeUserCrypto>()),
                   std::shared_ptr<ServerCryptoConfig>(std::make_shared<FakeServerCrypto>()));
        EXPECT_TRUE(fs::exists(dir / LOCAL_SETTINGS_FILE));
        ExternCall(MessagePriority::Normal, managerRef, &ConfigManagerBase::SetGlobalConfig,
                   SettingList{Setting("Mgr.Secret", std::string("actor secret"))});
        Setting secret;
        EXPECT_TRUE(ExternCall(MessagePriority::Normal, managerRef, &ConfigManagerBase::TryGetSetting,
                               std::string("Mgr"), std::string("Secret"), ConfigManagerBase::Global, &secret));
        EXPECT_EQ(GetString(secret), "actor secret");
        EXPECT_EQ(
            std::count_if(locks->locks.begin(), locks->locks.end(), [](const auto& p) { return p.ranges.size() == 3; }),
            1);
        EXPECT_EQ(locks->unlocks.size(), 2u);
        system.StopActors();
    }
    fs::remove_all(dir);
}

namespace
{

// Holds the first Lock request until the test opens the gate.
class GatedLockActor : public CallableActor<KeyRangeLocking::KeyRangeLockingBase, GateControl>
{
public:
    explicit GatedLockActor(std::vector<std::string>* events) : m_events(events) {}
    KeyRangeLocking::LockResult Lock(const KeyRangeLocking::LockParams&) override
    {
        m_events->push_back("lock");
        if (!m_opened)
            m_gate.Await();
        return {true};
    }
    void UnlockRange(const std::vector<KeyRangeLocking::UnlockRangeParams>&) override { m_events->push_back("unlock"); }
    void UnlockAllLocksHeldByNode(NodeId) override {}
    void UnlockAllLocksWithLockId(const KeyRangeLocking::LockOwner&) override {}
    std::vector<KeyRangeLocking::LockRangeParams> ListRangeLocks() override { return {}; }
    void RenewLock(NodeId) override {}
    size_t Count() override { return m_events->size(); }
    void Open() override
    {
        m_opened = true;
        m_gate.Signal();
    }

private:
    std::vector<std::string>* m_events;
    bool m_opened = false;
    NotificationEvent m_gate{this, false};
};

} // namespace

TEST(ConfigManagerActorTest, ConcurrentGlobalChangesAreSerialised)
{
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("cfgactor-%%%%-%%%%");
    fs::create_directories(dir);
    auto store = std::make_shared<FakeMetaStore>();
    std::vector<std::string> events;
    {
        ActorSystem system;
        auto storeRef = system.CreateActorOf("Store", [&] { return new StoreActor(store); });
        auto lockRef = system.CreateActorOf("Locks", [&] { return new GatedLockActor(&events); });
        ClientConfigManagerActorParams params;
        params.nodeId = NodeId(3);
        params.metaStore = storeRef;
        params.keyRangeLocking = lockRef;
        params.rootPath = dir.string();
        auto managerRef = system.CreateActorOf(ClientConfigManagerActor::ACTOR_NAME,
                                               [&] { return new ClientConfigManagerActor(std::move(params)); });
        ExternCall(MessagePriority::Normal, managerRef, &ConfigManagerBase::RegisterDefinitions,
                   SettingDefinitionList{Def("Mgr", "Value", TupleElement(uint32_t(9)), SettingTemplate::Bootstrap),
                                         Def("Mgr", "Other", TupleElement(uint32_t(9)), SettingTemplate::Bootstrap)});

        auto first = ExternAsync(MessagePriority::Normal, managerRef, &ConfigManagerBase::SetGlobalConfig,
                                 SettingList{Setting("Mgr.Value", uint32_t(1))});
        while (ExternCall(MessagePriority::Normal, lockRef, &GateControl::Count) == 0)
            std::this_thread::yield();
        auto second = ExternAsync(MessagePriority::Normal, managerRef, &ConfigManagerBase::SetGlobalConfig,
                                  SettingList{Setting("Mgr.Other", uint32_t(2))});
        // Messages of one priority arrive in order: once this answers, the second change has started.
        ExternCall(MessagePriority::Normal, managerRef, &ConfigManagerBase::GetDefinitions);
        ExternCall(MessagePriority::Normal, lockRef, &GateControl::Open);
        first.get();
        second.get();
        EXPECT_EQ(events, (std::vector<std::string>{"lock", "unlock", "lock", "unlock"}));
        system.StopActors();
    }
    fs::remove_all(dir);
}
