#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include <boost/filesystem.hpp>

#include "ConfigManager/Client/ClientConfigManager.h"
#include "ConfigManager/ConfigKeyValueHelper.h"
#include "Doubles/ConfigDoubles.h"
#include "TestSupport/LmdbTupleStore.h"
#include "TestSupport/ThrownMessage.h"

using namespace Config;
using namespace ConfigTest;
namespace fs = boost::filesystem;
namespace T = Config::Detail::TupleAccess;

namespace
{

SettingDefinition Def(const std::string& fullName, const TupleElement& def, SettingTemplate::Encryption kind,
                      SettingTemplate::Locality locality = SettingTemplate::LocalAndGlobal,
                      SettingTemplate::Configurable configurable = SettingTemplate::Yes)
{
    std::string target, name;
    SplitFullName(fullName, &target, &name);
    return SettingDefinition(SettingKey{target, name},
                             SettingTemplate(def, SettingTemplate::Immediate, configurable, 0, kind, locality, "", ""));
}

SettingDefinitionList Definitions()
{
    const auto u32 = [](uint32_t v) { return TupleElement(v); };
    const auto text = [](const char* v) { return TupleElement(std::string_view(v)); }; // views the literal
    return {
        Def("Mgr.Value", u32(9), SettingTemplate::Bootstrap),
        Def("Mgr.Second", u32(0), SettingTemplate::Bootstrap),
        Def("Mgr.Global", u32(1), SettingTemplate::Bootstrap, SettingTemplate::GlobalOnly),
        Def("Mgr.LocalOnly", u32(0), SettingTemplate::Bootstrap, SettingTemplate::LocalOnly),
        Def("Mgr.Secret", text(""), SettingTemplate::Common, SettingTemplate::GlobalOnly),
        Def("Mgr.Hub", u32(0), SettingTemplate::Bootstrap, SettingTemplate::LocalAndGlobal, SettingTemplate::HubOnly),
        Def("Mgr.UserSecret", text(""), SettingTemplate::Client),
        Def("Mgr.ForServer", text(""), SettingTemplate::ServerEncrypted, SettingTemplate::GlobalOnly),
        Def("Mgr.Hidden", u32(0), SettingTemplate::Bootstrap, SettingTemplate::LocalAndGlobal, SettingTemplate::No),
        Def("System.LogLevel", u32(6), SettingTemplate::Bootstrap),
        Def("Other.Value", u32(3), SettingTemplate::Bootstrap),
    };
}

class ConfigManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / fs::unique_path("cfgmgr-%%%%-%%%%");
        fs::create_directories(m_dir);
        m_manager = Make(5);
    }
    void TearDown() override
    {
        m_manager.reset();
        fs::remove_all(m_dir);
    }

    std::unique_ptr<ClientConfigManager> Make(uint32_t node)
    {
        ConfigManagerParams params;
        params.nodeId = NodeId(node);
        params.keyStackVersion = KeyStackV3;
        params.metaStore = m_store;
        params.metaStoreObservable = m_store;
        params.keyRangeLocking = m_locks;
        params.synchronizer = m_sync;
        params.rootPath = m_dir.string();
        params.targets = m_targets;
        params.serializer = m_serializer;
        params.clock = [this] { return m_clock.Now(); };
        auto manager =
            std::make_unique<ClientConfigManager>(std::move(params), ClientConfigManagerServices{m_store, m_store});
        manager->OnStart();
        manager->RegisterDefinitions(Definitions());
        return manager;
    }

    void Login(ClientConfigManager& manager, bool withServer = true)
    {
        manager.OnUserLogin(m_locks, m_user, withServer ? m_server : nullptr);
    }

    uint32_t Read(const std::string& fullName, ConfigManagerBase::GetSettingScope scope, bool* found = nullptr)
    {
        Setting setting;
        const bool ok = m_manager->TryGetSetting(fullName, scope, &setting);
        if (found)
            *found = ok;
        return ok ? GetUint32(setting) : 0;
    }

    size_t ConfigLocks() const
    {
        return std::count_if(m_locks->locks.begin(), m_locks->locks.end(),
                             [](const auto& p) { return p.ranges.size() == 3; });
    }

    fs::path m_dir;
    std::shared_ptr<FakeMetaStore> m_store = std::make_shared<FakeMetaStore>();
    std::shared_ptr<FakeLockService> m_locks = std::make_shared<FakeLockService>();
    std::shared_ptr<FakeSynchronizer> m_sync = std::make_shared<FakeSynchronizer>();
    std::shared_ptr<FakeTargets> m_targets = std::make_shared<FakeTargets>();
    std::shared_ptr<StrictSerializer> m_serializer = std::make_shared<StrictSerializer>();
    std::shared_ptr<FakeUserCrypto> m_user = std::make_shared<FakeUserCrypto>();
    std::shared_ptr<FakeServerCrypto> m_server = std::make_shared<FakeServerCrypto>();
    FakeClock m_clock;
    std::unique_ptr<ClientConfigManager> m_manager;
};

class ConfigScopesTest : public ConfigManagerTest, public ::testing::WithParamInterface<bool>
{
};

} // namespace

TEST_P(ConfigScopesTest, PrecedenceAcrossScopes)
{
    if (GetParam())
        Login(*m_manager); // local values in "localSettings.json" instead of the key store
    EXPECT_EQ(m_manager->UsesLocalSettingsFile(), GetParam());

    bool found = true;
    Read("Mgr.Value", ConfigManagerBase::Local, &found);
    EXPECT_FALSE(found);
    Read("Mgr.Value", ConfigManagerBase::Global, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Effective), 9u);

    m_manager->SetGlobalConfig({Setting("Mgr.Value", uint32_t(7))});
    m_manager->SetLocalConfig({Setting("Mgr.Value", uint32_t(5))});
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Effective), 5u);
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Local), 5u);
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Global), 7u);
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Default), 9u);
    EXPECT_EQ(GetUint32("Value", m_manager->GetTargetConfig("Mgr")), 5u);
    EXPECT_EQ(fs::exists(m_dir / LOCAL_SETTINGS_FILE), GetParam());

    m_manager->DeleteLocalConfig({"Mgr.Value"});
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Effective), 7u);
    m_manager->DeleteGlobalConfig({"Mgr.Value"});
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Effective), 9u);
    EXPECT_EQ(m_manager->GetConfigLockDepth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(KeyStoreAndFile, ConfigScopesTest, ::testing::Bool());

TEST_F(ConfigManagerTest, NodeZeroReadsGlobalAsLocalAndTargetConfigHasSystem)
{
    auto global = Make(0);
    global->SetGlobalConfig({Setting("Mgr.Value", uint32_t(7)), Setting("System.LogLevel", uint32_t(8))});
    Setting s;
    ASSERT_TRUE(global->TryGetSetting("Mgr.Value", ConfigManagerBase::Local, &s));
    EXPECT_EQ(GetUint32(s), 7u);
    const SettingList config = global->GetTargetConfig("Mgr");
    EXPECT_EQ(GetUint32("System.LogLevel", config), 8u);
    EXPECT_EQ(GetUint32("Mgr.Global", config), 1u);
    EXPECT_FALSE(TryGetUint32("Other.Value", config).has_value());
}

TEST_F(ConfigManagerTest, SetEqualDoesNothingAndOnlyChangesAreNotified)
{
    auto component = m_targets->Add("Mgr");
    auto watcher = m_targets->Add("Watcher");
    m_manager->RegisterActor("Mgr");
    m_manager->RegisterObserver("Watcher", "Mgr");

    m_manager->SetGlobalConfig({Setting("Mgr.Value", uint32_t(7)), Setting("Mgr.Second", uint32_t(1))});
    ASSERT_EQ(component->configs.size(), 1u);
    EXPECT_EQ(component->configs[0].size(), 2u);
    const auto locks = m_locks->locks.size();
    const auto commits = m_store->commits;

    m_manager->SetGlobalConfig({Setting("Mgr.Value", uint32_t(7))});
    EXPECT_EQ(m_locks->locks.size(), locks);
    EXPECT_EQ(m_store->commits, commits);
    EXPECT_EQ(component->configs.size(), 1u);

    m_manager->SetGlobalConfig({Setting("Mgr.Value", uint32_t(7)), Setting("Mgr.Second", uint32_t(2))});
    EXPECT_EQ(m_store->commits, commits + 1);
    ASSERT_EQ(component->configs.size(), 2u);
    ASSERT_EQ(component->configs[1].size(), 1u);
    EXPECT_EQ(component->configs[1][0], Setting("Mgr.Second", uint32_t(2)));
    ASSERT_EQ(watcher->changes.size(), 2u);
    EXPECT_EQ(watcher->changes[1], component->configs[1]);

    // Deleting a value equal to the default, and a value never stored, notifies nobody.
    m_manager->SetGlobalConfig({Setting("Mgr.Global", uint32_t(1))});
    m_manager->DeleteGlobalConfig({"Mgr.Global", "Mgr.Hidden"});
    EXPECT_EQ(component->configs.size(), 2u);
}

TEST_F(ConfigManagerTest, RefusedRequestsWriteNothing)
{
    struct Case
    {
        std::function<void()> call;
        std::string text;
    };
    ClientConfigManager& m = *m_manager;
    const std::vector<Case> cases{
        {[&] {
             m.SetLocalConfig({Setting("Mgr.Hub", uint32_t(1)), Setting("Mgr.Secret", std::string("x"))});
         },
         "The setting Mgr.Secret cannot be set locally."},
        {[&] { m.SetLocalConfig({Setting("Mgr.ForServer", std::string("x"))}); },
         "The setting Mgr.ForServer cannot be set locally."},
        {[&] { m.SetGlobalConfig({Setting("Mgr.Hub", uint32_t(1))}); },
         "Trying to set hub only setting from a client."},
        {[&] { m.SetLocalConfig({Setting("Mgr.Global", uint32_t(2))}); },
         "Trying to set global only setting locally. Use --global option."},
        {[&] { m.SetGlobalConfig({Setting("Mgr.LocalOnly", uint32_t(2))}); },
         "Trying to set local only setting globally. Do not use --global option."},
        {[&] { m.DeleteGlobalConfig({"Mgr.Hub"}); }, "Trying to delete hub only setting from a client."},
        {[&] { m.DeleteGlobalConfig({"Mgr.LocalOnly"}); }, "The setting Mgr.LocalOnly has a mismatched locality"},
        {[&] { m.DeleteLocalConfig({"Mgr.Global"}); }, "The setting Mgr.Global has a mismatched locality"},
        {[&] { m.SetGlobalConfig({Setting("Nope.Missing", uint32_t(2))}); }, "Invalid key Nope.Missing"},
        {[&] { m.SetGlobalConfig({Setting("Mgr.Value", std::string("x"))}); },
         "Invalid value! Numeric conversion failed for 'x'."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThrownMessage(c.call), c.text);
    EXPECT_EQ(m_store->commits, 0);
    EXPECT_FALSE(m_serializer->held);
}

TEST_F(ConfigManagerTest, RefusedLockFailsBeforeWriting)
{
    m_locks->refuse = true;
    EXPECT_EQ(ThrownMessage([&] { m_manager->SetGlobalConfig({Setting("Mgr.Value", uint32_t(1))}); }),
              "Failed to lock the config range!");
    EXPECT_EQ(m_store->commits, 0);
    EXPECT_TRUE(m_locks->unlocks.empty());
    // Node-local changes take no lock.
    m_manager->SetLocalConfig({Setting("Mgr.Value", uint32_t(1))});
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Local), 1u);
}

TEST_F(ConfigManagerTest, FirstCommonWriteCreatesKeyUnderOneHeldLockAndRestartDecrypts)
{
    Login(*m_manager);
    m_locks->locks.clear();
    m_manager->SetGlobalConfig({Setting("Mgr.Secret", std::string("s3cret"))});

    // The outer set asked for the config range once; the nested set that stored the key did not ask
    // again and did not release it; the common key lock came and went in between.
    EXPECT_EQ(ConfigLocks(), 1u);
    ASSERT_EQ(m_locks->locks.size(), 2u);
    EXPECT_EQ(m_locks->locks[1].ranges.size(), 1u);
    ASSERT_EQ(m_locks->unlocks.size(), 2u);
    EXPECT_EQ(m_locks->unlocks[0].size(), 1u); // common key lock released first
    EXPECT_EQ(m_locks->unlocks[1].size(), 3u); // config range released once, at the end
    EXPECT_EQ(m_sync->calls, 1);
    EXPECT_EQ(m_manager->GetConfigLockDepth(), 0u);
    EXPECT_EQ(m_serializer->acquisitions, 1);

    // Stored forms.
    Tuple value;
    ASSERT_TRUE(m_store->Get(ConfigKeyValueHelper::MakeKey(SettingTemplate::Common, 0, "Mgr", "Secret"), &value));
    EXPECT_EQ(value.ElementCount(), 2u);
    EXPECT_EQ(T::Bytes(value).find("s3cret"), std::string::npos);
    ASSERT_TRUE(m_store->Get(
        ConfigKeyValueHelper::MakeKey(SettingTemplate::Client, 0, CONFIG_BOOTSTRAP_TARGET, COMMON_CONFIG_KEY), &value));
    EXPECT_EQ(value.ElementCount(), 2u);
    ASSERT_TRUE(m_store->Get(ConfigKeyValueHelper::MakeKey(SettingTemplate::ServerEncrypted, 0, CONFIG_BOOTSTRAP_TARGET,
                                                           SERVER_COMMON_CONFIG_KEY),
                             &value));

    Setting secret;
    ASSERT_TRUE(m_manager->TryGetSetting("Mgr.Secret", ConfigManagerBase::Global, &secret));
    EXPECT_EQ(GetString(secret), "s3cret");
    ASSERT_TRUE(m_manager->TryGetSetting("ConfigBootstrap.serverCommonConfigKey", ConfigManagerBase::Global, &secret));
    EXPECT_EQ(GetString(secret), ConfigManager::ENCRYPTED_TEXT);

    // A restart over the same store reloads the key at login and decrypts.
    auto restarted = Make(5);
    Login(*restarted);
    ASSERT_TRUE(restarted->TryGetSetting("Mgr.Secret", ConfigManagerBase::Effective, &secret));
    EXPECT_EQ(GetString(secret), "s3cret");
    restarted->SetGlobalConfig({Setting("Mgr.Secret", std::string("other"))});
    EXPECT_EQ(ConfigLocks(), 2u); // no second key was created
}

TEST_F(ConfigManagerTest, FailedSynchronisationGivesEveryLockBack)
{
    Login(*m_manager);
    m_locks->locks.clear();
    m_sync->onSync = [] { VELOR_THROW(InvalidStateException("hub unreachable")); };
    EXPECT_EQ(ThrownMessage([&] { m_manager->SetGlobalConfig({Setting("Mgr.Secret", std::string("s3cret"))}); }),
              "hub unreachable");

    // The common key lock was granted before the synchronisation failed: it is released, then the range.
    ASSERT_EQ(m_locks->unlocks.size(), 2u);
    EXPECT_EQ(m_locks->unlocks[0].size(), 1u);
    EXPECT_EQ(m_locks->unlocks[1].size(), 3u);
    EXPECT_EQ(m_manager->GetConfigLockDepth(), 0u);
    EXPECT_EQ(m_store->commits, 0);
}

// A release the locking service fails is not the change's failure: the change stands and nothing is held.
TEST_F(ConfigManagerTest, AFailedReleaseLeavesTheChangeStanding)
{
    Login(*m_manager);
    const struct
    {
        size_t failingUnlock; // 1: the common key (released while the key is created), 3: the config range
        const char* value;
    } cases[] = {{1, "first"}, {3, "second"}};
    for (const auto& c : cases)
    {
        m_locks->unlocks.clear();
        m_locks->failUnlockOf = c.failingUnlock;
        m_manager->SetGlobalConfig({Setting("Mgr.Secret", std::string(c.value))});
        EXPECT_TRUE(std::any_of(m_locks->unlocks.begin(), m_locks->unlocks.end(),
                                [&](const auto& u) { return u.size() == c.failingUnlock; }));
        Setting stored;
        ASSERT_TRUE(m_manager->TryGetSetting("Mgr.Secret", ConfigManagerBase::Global, &stored));
        EXPECT_EQ(GetString(stored), c.value);
        EXPECT_EQ(m_manager->GetConfigLockDepth(), 0u);
    }
}

TEST_F(ConfigManagerTest, HeldLockIsRenewedAfterLongWaitAndRenewalRefusalStopsTheWrite)
{
    Login(*m_manager);
    m_sync->onSync = [&] { m_clock.Advance(std::chrono::seconds(40)); };
    m_manager->SetGlobalConfig({Setting("Mgr.Secret", std::string("a"))});
    EXPECT_EQ(ConfigLocks(), 2u); // taken, then renewed before the write

    // Renewal refused: nothing of the second change is written.
    auto fresh = std::make_shared<FakeMetaStore>();
    m_store = fresh;
    auto manager = Make(5);
    Login(*manager);
    m_sync->onSync = [&]
    {
        m_clock.Advance(std::chrono::seconds(40));
        m_locks->refuse = true;
    };
    // The refused renewal fails the nested set that stores the new key, so the outer set has no key.
    EXPECT_NE(ThrownMessage([&] { manager->SetGlobalConfig({Setting("Mgr.Secret", std::string("b"))}); }),
              NOTHING_THROWN);
    Tuple value;
    EXPECT_FALSE(fresh->Get(ConfigKeyValueHelper::MakeKey(SettingTemplate::Common, 0, "Mgr", "Secret"), &value));
    EXPECT_EQ(manager->GetConfigLockDepth(), 0u);
}

TEST_F(ConfigManagerTest, EncryptedValuesNeverStoredOrLoggedInClear)
{
    Login(*m_manager, /*withServer=*/false);
    // An empty common key must not turn a Common value into clear text.
    m_manager->GetCommonConfigKeyHelper().SetCommonConfigKey(SecureString());
    EXPECT_NE(ThrownMessage([&] { m_manager->SetGlobalConfig({Setting("Mgr.Secret", std::string("plain"))}); }),
              NOTHING_THROWN);
    Tuple value;
    EXPECT_FALSE(m_store->Get(ConfigKeyValueHelper::MakeKey(SettingTemplate::Common, 0, "Mgr", "Secret"), &value));

    // A ServerEncrypted value without server crypto fails.
    EXPECT_NE(ThrownMessage([&] { m_manager->SetGlobalConfig({Setting("Mgr.ForServer", std::string("x"))}); }),
              NOTHING_THROWN);

    // Client values are stored encrypted and read back.
    m_manager->SetGlobalConfig({Setting("Mgr.UserSecret", std::string("mine"))});
    ASSERT_TRUE(m_store->Get(ConfigKeyValueHelper::MakeKey(SettingTemplate::Client, 0, "Mgr", "UserSecret"), &value));
    EXPECT_EQ(T::Bytes(value).find("mine"), std::string::npos);
    Setting back;
    ASSERT_TRUE(m_manager->TryGetSetting("Mgr.UserSecret", ConfigManagerBase::Global, &back));
    EXPECT_EQ(GetString(back), "mine");

    EXPECT_EQ(
        m_manager->PrepareSettingsForLog({Setting("Mgr.Value", uint32_t(5)), Setting("Mgr.Secret", std::string("p")),
                                          Setting("Mgr.UserSecret", std::string("q"))}),
        "[Mgr.Value: 5, Mgr.Secret: <encrypted>, Mgr.UserSecret: <encrypted>]");
    EXPECT_EQ(m_manager->PrepareSettingsForLog({}), "[]");
}

TEST_F(ConfigManagerTest, RemoteUpdatesReachObserversOnceInOrder)
{
    Login(*m_manager);
    auto mgr = m_targets->Add("Mgr");
    auto other = m_targets->Add("Other");
    auto failing = m_targets->Add("Failing");
    auto watcher = m_targets->Add("Watcher");
    failing->throwOnChange = true;
    m_manager->RegisterActor("Mgr");
    m_manager->RegisterActor("Other");
    m_manager->RegisterObserver("Failing", "Mgr");
    m_manager->RegisterObserver("Watcher", "Mgr");
    ASSERT_FALSE(m_store->filters.empty());

    const auto put = [](const std::string& target, const std::string& name, uint32_t v, uint32_t node = 0)
    {
        auto update = std::make_shared<MetaStoreRemoteUpdate>();
        update->operation = KeyStoreOperation::Put;
        update->key = ConfigKeyValueHelper::MakeKey(SettingTemplate::Bootstrap, node, target, name);
        update->value = T::MakeOne(v);
        return update;
    };
    auto foreign = std::make_shared<MetaStoreRemoteUpdate>();
    foreign->key = T::MakeOne(uint32_t(3));
    foreign->value = T::MakeOne(uint32_t(3));
    m_manager->OnRemoteUpdates({put("Mgr", "Value", 11), put("Other", "Value", 4), put("Mgr", "Second", 2),
                                put("Mgr", "Value", 12), put("Mgr", "Value", 99, 7), foreign});

    ASSERT_EQ(mgr->configs.size(), 1u);
    EXPECT_EQ(mgr->configs[0], (SettingList{Setting("Mgr.Value", uint32_t(12)), Setting("Mgr.Second", uint32_t(2))}));
    ASSERT_EQ(other->configs.size(), 1u);
    EXPECT_EQ(other->configs[0], SettingList{Setting("Other.Value", uint32_t(4))});
    EXPECT_EQ(failing->changes.size(), 1u);
    ASSERT_EQ(watcher->changes.size(), 1u); // the failing observer did not stop it
    EXPECT_EQ(watcher->changes[0], mgr->configs[0]);

    // A remote change of a setting this node overrides locally is not reported.
    m_manager->SetLocalConfig({Setting("Other.Value", uint32_t(1))});
    m_manager->OnRemoteUpdates({put("Other", "Value", 5)});
    EXPECT_EQ(other->configs.size(), 2u); // only the local set above

    // Without key observers nobody hears of remote updates.
    m_manager->OnUserLogout();
    m_manager->OnRemoteUpdates({put("Mgr", "Value", 13)});
    EXPECT_EQ(mgr->configs.size(), 1u);
}

TEST_F(ConfigManagerTest, SystemChangesReachEveryTargetEvenWhenOneFails)
{
    auto mgr = m_targets->Add("Mgr");
    auto other = m_targets->Add("Other");
    mgr->throwOnSet = true;
    m_manager->SetGlobalConfig({Setting("System.LogLevel", uint32_t(7))});
    EXPECT_TRUE(mgr->configs.empty()); // "System" not registered yet
    m_manager->RegisterActor("Mgr");
    m_manager->RegisterActor("Other");
    m_manager->RegisterActor("System");
    m_manager->SetGlobalConfig({Setting("System.LogLevel", uint32_t(8))});
    EXPECT_EQ(mgr->configs.size(), 1u);
    ASSERT_EQ(other->configs.size(), 1u);
    EXPECT_EQ(other->configs[0], SettingList{Setting("System.LogLevel", uint32_t(8))});
}

TEST_F(ConfigManagerTest, RegistrationRules)
{
    m_manager->RegisterActor("T0");
    EXPECT_EQ(ThrownMessage([&] { m_manager->RegisterActor("T0"); }),
              "Configurable actor or target already registered: T0");
    EXPECT_EQ(ThrownMessage([&] { m_manager->RegisterActor(""); }), "Empty actor/target name");
    EXPECT_EQ(ThrownMessage([&] { m_manager->RegisterActorForTargets("", {"x"}); }), "Empty actor name");
    EXPECT_TRUE(m_manager->RegisterActorForTargets("a", {}).empty());

    auto a = m_targets->Add("a");
    auto b = m_targets->Add("b");
    const SettingList config = m_manager->RegisterActorForTargets("a", {"Mgr", "Other"});
    EXPECT_EQ(GetUint32("Other.Value", config), 3u);
    EXPECT_NE(ThrownMessage([&] { m_manager->RegisterActorForTargets("b", {"Mgr"}); }), NOTHING_THROWN);
    m_manager->SetGlobalConfig({Setting("Mgr.Value", uint32_t(1))});
    EXPECT_EQ(a->configs.size(), 1u);
    EXPECT_TRUE(b->configs.empty());
    a->status = {{"Mgr.Value", ConfigApplyStatus()}};
    EXPECT_EQ(m_manager->GetConfigStatus().size(), 1u);
    EXPECT_EQ(a->statusCalls, 1); // asked once for both of its targets

    // Effective configuration keeps what a component reports about itself.
    EffectiveConfigMap reported;
    ConfigManager::AddEffectiveConfig(&reported, "Mgr", "Value", TupleElement(uint32_t(42)), std::string("auto"));
    ConfigManager::AddNullEffectiveConfig(&reported, "Mgr", "Value");
    a->effective = reported;
    const auto effective = m_manager->GetEffectiveConfig();
    EXPECT_EQ(effective.at("Mgr.Value").evaluatedDefault, std::optional<std::string>("auto"));
    EXPECT_EQ(GetUint32(*effective.at("Mgr.Value").effectiveValue), 42u);
    EXPECT_EQ(GetUint32(*effective.at("Other.Value").effectiveValue), 3u);

    // Listings leave out settings nobody may configure.
    m_manager->SetGlobalConfig({Setting("Mgr.Hidden", uint32_t(1)), Setting("Mgr.Second", uint32_t(1))});
    const auto global = m_manager->GetGlobalConfig();
    EXPECT_TRUE(std::none_of(global.begin(), global.end(),
                             [](const ExtendedSetting& s) { return s.GetSettingName() == "Hidden"; }));
    EXPECT_TRUE(std::all_of(global.begin(), global.end(),
                            [](const ExtendedSetting& s) { return s.GetScope() == ExtendedSetting::Global; }));
}

TEST_F(ConfigManagerTest, LoginMovesLocalValuesIntoTheFile)
{
    m_manager->SetLocalConfig({Setting("Mgr.Value", uint32_t(5))});
    EXPECT_FALSE(m_manager->UsesLocalSettingsFile());
    Login(*m_manager);
    EXPECT_TRUE(m_manager->UsesLocalSettingsFile());
    EXPECT_EQ(m_store->Count(ConfigKeyValueHelper::GetBootstrapNodeIdRange(5)), 0u);
    EXPECT_EQ(Read("Mgr.Value", ConfigManagerBase::Local), 5u);
    EXPECT_EQ(m_store->pinned.size(), 1u);
    EXPECT_GE(m_store->refreshes, 1);
    EXPECT_EQ(m_store->staleRegistrations, 1u);

    m_manager->SetLocalConfig({Setting("Mgr.Hidden", uint32_t(1))});
    const auto local = m_manager->GetLocalConfig();
    ASSERT_EQ(local.size(), 1u); // settings nobody may configure are not listed
    EXPECT_EQ(local[0].GetFullName(), "Mgr.Value");
    EXPECT_EQ(local[0].GetScope(), ExtendedSetting::Local);

    m_manager->SetGlobalConfig({Setting("Mgr.Secret", std::string("x"))});
    m_manager->OnUserLogout();
    EXPECT_FALSE(m_manager->GetCommonConfigKeyHelper().HasCommonConfigKey());
    // Every observer registered at login (ids 1, 2, ...) is deregistered at logout, each once.
    ASSERT_FALSE(m_store->filters.empty());
    std::vector<uint32_t> registered(m_store->filters.size());
    std::iota(registered.begin(), registered.end(), 1u);
    EXPECT_THAT(m_store->deregistered, ::testing::UnorderedElementsAreArray(registered));
    EXPECT_TRUE(m_manager->UsesLocalSettingsFile());
}

TEST_F(ConfigManagerTest, InterruptedMoveKeepsTheLaterFileValues)
{
    // The file was written and later changed, but the key store was never cleared (a crash in between).
    m_manager->SetLocalConfig({Setting("Mgr.Value", uint32_t(1)), Setting("Mgr.Second", uint32_t(2))});
    Login(*m_manager);
    m_manager->SetLocalConfig({Setting("Mgr.Value", uint32_t(10))}); // a later change, in the file
    m_store->Put(ConfigKeyValueHelper::MakeKey(SettingTemplate::Bootstrap, 5, "Mgr", "Value"), T::MakeOne(uint32_t(1)));
    m_store->Put(ConfigKeyValueHelper::MakeKey(SettingTemplate::Bootstrap, 5, "Mgr", "LocalOnly"),
                 T::MakeOne(uint32_t(3)));

    auto restarted = Make(5);
    Login(*restarted);
    EXPECT_TRUE(restarted->UsesLocalSettingsFile());
    Setting s;
    ASSERT_TRUE(restarted->TryGetSetting("Mgr.Value", ConfigManagerBase::Local, &s));
    EXPECT_EQ(GetUint32(s), 10u);
    ASSERT_TRUE(restarted->TryGetSetting("Mgr.LocalOnly", ConfigManagerBase::Local, &s));
    EXPECT_EQ(GetUint32(s), 3u);
    ASSERT_TRUE(restarted->TryGetSetting("Mgr.Second", ConfigManagerBase::Local, &s));
    EXPECT_EQ(GetUint32(s), 2u);
    EXPECT_EQ(m_store->Count(ConfigKeyValueHelper::GetBootstrapNodeIdRange(5)), 0u);
}

TEST_F(ConfigManagerTest, DamagedFileFallsBackToKeyStoreAndIsKeptAside)
{
    m_manager->SetLocalConfig({Setting("Mgr.Value", uint32_t(4))});
    std::ofstream((m_dir / LOCAL_SETTINGS_FILE).string()) << "{\"_settingsVer\": 1, \"settin";
    auto restarted = Make(5);
    EXPECT_FALSE(restarted->UsesLocalSettingsFile());
    EXPECT_TRUE(fs::exists(m_dir / (std::string(LOCAL_SETTINGS_FILE) + ".damaged")));
    Setting s;
    ASSERT_TRUE(restarted->TryGetSetting("Mgr.Value", ConfigManagerBase::Local, &s));
    EXPECT_EQ(GetUint32(s), 4u);
    Login(*restarted);
    EXPECT_TRUE(restarted->UsesLocalSettingsFile());
    ASSERT_TRUE(restarted->TryGetSetting("Mgr.Value", ConfigManagerBase::Local, &s));
    EXPECT_EQ(GetUint32(s), 4u);
}

TEST_F(ConfigManagerTest, LockIsRenewedWhileTargetsAreNotified)
{
    auto slow = m_targets->Add("Mgr");
    auto other = m_targets->Add("Other");
    slow->onSet = [&] { m_clock.Advance(std::chrono::seconds(45)); };
    m_manager->RegisterActor("Mgr");
    m_manager->RegisterActor("Other");
    m_manager->RegisterActor("System");
    m_manager->SetGlobalConfig({Setting("System.LogLevel", uint32_t(3))});
    EXPECT_EQ(ConfigLocks(), 2u); // taken, then renewed before the next target
    EXPECT_EQ(other->configs.size(), 1u);
    ASSERT_EQ(m_locks->unlocks.size(), 1u);
}

TEST_F(ConfigManagerTest, RestartOverTheSameLmdbDirectoryDecryptsWithTheReloadedKey)
{
    const fs::path db = m_dir / "db";
    fs::create_directories(db);
    {
        m_store = std::make_shared<FakeMetaStore>(std::make_shared<LmdbTupleStore>(db));
        auto first = Make(5);
        Login(*first);
        first->SetGlobalConfig({Setting("Mgr.Secret", std::string("persisted"))});
        first->OnStop();
    }
    m_store.reset(); // closes the database before it is opened again
    m_store = std::make_shared<FakeMetaStore>(std::make_shared<LmdbTupleStore>(db));
    auto second = Make(5);
    Login(*second);
    Setting secret;
    ASSERT_TRUE(second->TryGetSetting("Mgr.Secret", ConfigManagerBase::Effective, &secret));
    EXPECT_EQ(GetString(secret), "persisted");
    // Before login the client has no crypto: the value is not readable and falls back to the default.
    auto loggedOut = Make(5);
    ASSERT_TRUE(loggedOut->TryGetSetting("Mgr.Secret", ConfigManagerBase::Effective, &secret));
    EXPECT_EQ(GetString(secret), "");
}

TEST_F(ConfigManagerTest, LegacySettingsOfKeyStack1LiveInTheVolmarkRecords)
{
    auto records = std::make_shared<FakeFsConfig>();
    ConfigManagerParams params;
    params.nodeId = NodeId(5);
    params.keyStackVersion = KeyStackV1;
    params.metaStore = m_store;
    params.metaStoreObservable = m_store;
    params.rootPath = m_dir.string();
    params.targets = m_targets;
    params.fsConfig = records;
    ClientConfigManager manager(std::move(params));
    manager.OnStart();
    const auto u32 = [](uint32_t v) { return TupleElement(v); };
    manager.RegisterDefinitions({
        Def("VolmarkConfig.virtualAddressing", u32(0), SettingTemplate::Bootstrap),
        Def("VolmarkConfig.dataLimit", TupleElement(static_cast<unsigned long long>(0)), SettingTemplate::Bootstrap),
        Def("VolmarkConfig.secretKey", TupleElement(std::string()), SettingTemplate::Bootstrap),
        Def("VolmarkConfig.bucketName", TupleElement(std::string("none")), SettingTemplate::Bootstrap),
    });
    manager.OnUserLogin(nullptr, m_user, m_server);

    manager.SetGlobalConfig({Setting("VolmarkConfig.virtualAddressing", uint32_t(0))});
    EXPECT_EQ(records->records.count("virtualAddressing"), 0u);
    Setting s;
    ASSERT_TRUE(manager.TryGetSetting("VolmarkConfig.virtualAddressing", ConfigManagerBase::Global, &s));
    EXPECT_EQ(GetUint32(s), 0u);
    manager.SetGlobalConfig({Setting("VolmarkConfig.virtualAddressing", uint32_t(1)),
                             Setting("VolmarkConfig.dataLimit", uint64_t(1) << 40),
                             Setting("VolmarkConfig.secretKey", std::string("k3y"))});
    EXPECT_EQ(std::get<std::string>(records->records.at("virtualAddressing")), "1");
    EXPECT_EQ(std::get<uint64_t>(records->records.at("dataLimit")), uint64_t(1) << 40);
    EXPECT_NE(std::get<std::string>(records->records.at("secretKey")), "k3y");
    ASSERT_TRUE(manager.TryGetSetting("VolmarkConfig.dataLimit", ConfigManagerBase::Effective, &s));
    EXPECT_EQ(GetUint64(s), uint64_t(1) << 40);
    ASSERT_TRUE(manager.TryGetSetting("VolmarkConfig.secretKey", ConfigManagerBase::Effective, &s));
    EXPECT_EQ(GetString(s), "k3y");
    EXPECT_FALSE(manager.TryGetSetting("VolmarkConfig.bucketName", ConfigManagerBase::Global, &s));
    ASSERT_TRUE(manager.TryGetSetting("VolmarkConfig.bucketName", ConfigManagerBase::Effective, &s));
    EXPECT_EQ(GetString(s), "none");
    EXPECT_EQ(GetString("bucketName", manager.GetTargetConfig("VolmarkConfig")), "none");

    EXPECT_NE(
        ThrownMessage(
            [&] {
                manager.SetGlobalConfig({Setting("VolmarkConfig.bucketName", "b"), Setting("Mgr.Value", uint32_t(1))});
            }),
        NOTHING_THROWN);
    EXPECT_NE(ThrownMessage([&] { manager.SetLocalConfig({Setting("VolmarkConfig.bucketName", "b")}); }),
              NOTHING_THROWN);

    manager.DeleteGlobalConfig({"VolmarkConfig.dataLimit"});
    EXPECT_EQ(records->records.count("dataLimit"), 0u);

    // A remote change of a record reaches the observers of its target.
    auto watcher = m_targets->Add("Watcher");
    manager.RegisterObserver("Watcher", "VolmarkConfig");
    auto update = std::make_shared<MetaStoreRemoteUpdate>();
    update->key = FileSystemConfig::MakeConfigKey(Uuid{}, "bucketName");
    update->value = T::MakeOne(std::string("remote"));
    manager.OnRemoteUpdates({update});
    ASSERT_EQ(watcher->changes.size(), 1u);
    EXPECT_EQ(watcher->changes[0], SettingList{Setting("VolmarkConfig.bucketName", std::string("remote"))});
}

TEST_F(ConfigManagerTest, CommonKeyCreatedAtInitialisationReachesOtherNodesThroughBootstrapUpdates)
{
    auto other = Make(6);
    Login(*other); // no key stored yet
    EXPECT_FALSE(other->GetCommonConfigKeyHelper().HasCommonConfigKey());

    Login(*m_manager);
    m_manager->OnVolmarkClientInitialization();
    ASSERT_TRUE(m_manager->GetCommonConfigKeyHelper().HasCommonConfigKey());
    m_manager->SetGlobalConfig({Setting("Mgr.Secret", std::string("shared"))});

    // The hub reports the stored bootstrap key to the other node.
    const Tuple key =
        ConfigKeyValueHelper::MakeKey(SettingTemplate::Client, 0, CONFIG_BOOTSTRAP_TARGET, COMMON_CONFIG_KEY);
    auto update = std::make_shared<MetaStoreRemoteUpdate>();
    update->key = key;
    update->value.emplace();
    ASSERT_TRUE(m_store->Get(key, &*update->value));
    other->OnRemoteUpdates({update});
    ASSERT_TRUE(other->GetCommonConfigKeyHelper().HasCommonConfigKey());
    Setting secret;
    ASSERT_TRUE(other->TryGetSetting("Mgr.Secret", ConfigManagerBase::Global, &secret));
    EXPECT_EQ(GetString(secret), "shared");

    const int refreshes = m_store->refreshes;
    other->OnStaleMetadataDetected();
    EXPECT_EQ(m_store->refreshes, refreshes);
    other->OnStaleMetadataCleared();
    EXPECT_EQ(m_store->refreshes, refreshes + 1);
    other->OnStop();
    EXPECT_EQ(m_store->staleDeregistered.size(), 1u);
}
