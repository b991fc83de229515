#include <gtest/gtest.h>

#include "ConfigManager/CommonConfigKeyHelper.h"
#include "ConfigManager/ConfigKeyValueHelper.h"
#include "ConfigManager/FsSettingsAccessor.h"
#include "ConfigManager/LegacySettingsHelper.h"
#include "Doubles/ConfigDoubles.h"
#include "Settings/Detail/TupleAccess.h"
#include "TestSupport/ThrownMessage.h"

using namespace Config;
namespace T = Config::Detail::TupleAccess;

namespace
{

bool InRange(const TupleRange& range, const ConstTuple& key)
{
    return key.Compare(range.Begin()) >= 0 && key.Compare(range.End()) <= 0;
}

// Answers TryGetSetting / SetGlobalConfig / GetTargetSetting from a map; everything else is unused.
class MapConfigManager : public ConfigManagerBase
{
public:
    void RegisterDefinitions(const SettingDefinitionList&) override {}
    void RegisterDefinitionsForVersion(const VolmarkVersion&) override {}
    SettingDefinitionList GetDefinitions() override { return {}; }
    SettingDefinition GetDefinition(const std::string&, const std::string&) override { return {}; }
    SettingDefinition GetDefinitionByFullName(const std::string&) override { return {}; }
    SettingList RegisterActor(const std::string&) override { return {}; }
    SettingList RegisterActorForTargets(const std::string&, const std::vector<std::string>&) override { return {}; }
    SettingList RegisterObserver(const std::string&, const std::string&) override { return {}; }
    void SetLocalConfig(const SettingList&) override {}
    void SetGlobalConfig(const SettingList& settings) override
    {
        ++sets;
        for (const auto& s : settings)
            global.insert_or_assign(s.GetFullName(), s);
    }
    void DeleteLocalConfig(const std::vector<std::string>&) override {}
    void DeleteGlobalConfig(const std::vector<std::string>&) override {}
    EffectiveConfigMap GetEffectiveConfig() override { return {}; }
    std::vector<ExtendedSetting> GetLocalConfig() override { return {}; }
    std::vector<ExtendedSetting> GetGlobalConfig() override { return {}; }
    ConfigStatusList GetConfigStatus() override { return {}; }
    SettingList GetTargetConfig(const std::string&) override { return {}; }
    Setting GetTargetSetting(const std::string& target, const std::string& name) override
    {
        const auto it = global.find(target + "." + name);
        return it != global.end() ? it->second : Setting(target + "." + name, uint32_t(256));
    }
    bool TryGetSetting(const std::string& target, const std::string& name, GetSettingScope, Setting* out) override
    {
        ++reads;
        const auto it = global.find(target + "." + name);
        if (it == global.end())
            return false;
        *out = it->second;
        return true;
    }

    std::map<std::string, Setting> global;
    int sets = 0;
    int reads = 0;
};

} // namespace

TEST(ConfigKeyValueHelperTest, KeysRangesAndEncryptionBytes)
{
    const Tuple key = ConfigKeyValueHelper::MakeKey(SettingTemplate::Bootstrap, 0, "System", "LogLevel");
    ASSERT_EQ(key.ElementCount(), 5u);
    EXPECT_EQ(T::Scalar(key.Get(0)), 7u);
    EXPECT_EQ(T::Scalar(key.Get(1)), 4u);
    EXPECT_EQ(T::Scalar(key.Get(2)), 0u);
    EXPECT_EQ(key.Get(3).GetType(), TupleElementType::Empty);
    EXPECT_EQ(ConfigKeyValueHelper::GetActorName(key), "System");
    EXPECT_EQ(ConfigKeyValueHelper::GetSettingName(key), "LogLevel");
    EXPECT_EQ(ConfigKeyValueHelper::GetEncryption(key), SettingTemplate::Bootstrap);

    for (const char* target : {"system", "System "})
        EXPECT_EQ(ConfigKeyValueHelper::MakeKey(SettingTemplate::Bootstrap, 0, target, "x").Get(3).GetType(),
                  TupleElementType::String);

    EXPECT_EQ(ThrownMessage([] { ConfigKeyValueHelper::MakeKey(SettingTemplate::Encryption(0), 0, "a", "b"); }),
              "Invalid setting encryption 0");
    EXPECT_EQ(ThrownMessage([] { ConfigKeyValueHelper::MakeKey(SettingTemplate::Encryption(6), 0, "a", "b"); }),
              "Invalid setting encryption 6");
    Tuple bad;
    for (uint8_t v : {uint8_t(7), uint8_t(9)})
        bad.Put(TupleElement(v));
    bad.Put(TupleElement(uint32_t(0)));
    EXPECT_EQ(ThrownMessage([&] { ConfigKeyValueHelper::GetEncryption(bad); }), "Invalid config scope 9");

    const TupleRange systemRange = ConfigKeyValueHelper::GetBootstrapActorRange(3, "System");
    EXPECT_TRUE(InRange(systemRange, ConfigKeyValueHelper::MakeKey(SettingTemplate::Bootstrap, 3, "System", "any")));
    EXPECT_FALSE(InRange(systemRange, ConfigKeyValueHelper::MakeKey(SettingTemplate::Bootstrap, 3, "Sys", "any")));
    EXPECT_FALSE(InRange(systemRange, ConfigKeyValueHelper::MakeKey(SettingTemplate::Bootstrap, 4, "System", "a")));
    EXPECT_TRUE(InRange(ConfigKeyValueHelper::GetEntireRange(), key));
    EXPECT_FALSE(InRange(ConfigKeyValueHelper::GetCommonRange(), key));

    EXPECT_EQ(ConfigKeyValueHelper::MakeSetConfigTelemetryValue("MetaStore.Key", true, Setting("MetaStore.Key", "v")),
              "MetaStore.Key: <encrypted>");
    EXPECT_EQ(ConfigKeyValueHelper::MakeSetConfigTelemetryValue("MetaStore.Key", false, Setting("MetaStore.Key", "v")),
              "MetaStore.Key: v");
    EXPECT_EQ(ConfigKeyValueHelper::MakeDeleteConfigTelemetryValue({}).Size(), 0u);
}

TEST(CommonConfigKeyHelperTest, KeyLifecycleAndEncryption)
{
    CommonConfigKeyHelper helper;
    std::string iv = "unchanged";
    EXPECT_EQ(ThrownMessage([&] { helper.EncryptCommon("abc", &iv); }), "Common config key is missing!");
    EXPECT_EQ(ThrownMessage([&] { helper.DecryptCommon("abc", "iv"); }), "Common config key is missing!");

    const SecureString key = AESCipher::GenerateKey();
    helper.SetCommonConfigKey(key);
    const std::string cipher = helper.EncryptCommon("plain", &iv);
    EXPECT_EQ(cipher.size(), 5u);
    EXPECT_EQ(iv.size(), 12u);
    EXPECT_NE(cipher, "plain");
    EXPECT_EQ(helper.DecryptCommon(cipher, iv), "plain");

    CommonConfigKeyHelper other;
    other.SetCommonConfigKey(key);
    EXPECT_EQ(other.DecryptCommon(cipher, iv), "plain");
    EXPECT_EQ(other.EncryptCommon("plain", iv), cipher);

    helper.SetCommonConfigKey(key); // the same key again is kept
    EXPECT_EQ(ThrownMessage([&] { helper.SetCommonConfigKey(AESCipher::GenerateKey()); }),
              "Unexpected change of existing common config key");
    EXPECT_EQ(helper.DecryptCommon(cipher, iv), "plain");

    // An empty key decrypts nothing and refuses to "encrypt" into clear text.
    CommonConfigKeyHelper empty;
    empty.SetCommonConfigKey(SecureString());
    EXPECT_EQ(empty.DecryptCommon("abc", "iv"), "abc");
    std::string untouched = "x";
    EXPECT_NE(ThrownMessage([&] { empty.EncryptCommon("abc", &untouched); }), NOTHING_THROWN);
    EXPECT_EQ(untouched, "x");
}

TEST(CommonConfigKeyHelperTest, LoadAndCreateThroughTheManager)
{
    MapConfigManager manager;
    CommonConfigKeyHelper helper;
    EXPECT_FALSE(helper.LoadClientCommonConfigKey(manager));
    EXPECT_FALSE(helper.HasCommonConfigKey());
    helper.CreateCommonConfigKey(manager);
    EXPECT_EQ(manager.sets, 1);
    ASSERT_EQ(manager.global.count("ConfigBootstrap.commonConfigKey"), 1u);
    EXPECT_EQ(GetString(manager.global.at("ConfigBootstrap.commonConfigKey")).size(), 32u);
    EXPECT_EQ(manager.global.at("ConfigBootstrap.serverCommonConfigKey"),
              Setting("ConfigBootstrap.serverCommonConfigKey",
                      GetString(manager.global.at("ConfigBootstrap.commonConfigKey"))));

    const int reads = manager.reads;
    EXPECT_TRUE(helper.LoadClientCommonConfigKey(manager));
    EXPECT_EQ(manager.reads, reads); // a held key is not asked for again
    helper.ResetCommonConfigKey();
    EXPECT_FALSE(helper.HasCommonConfigKey());
    EXPECT_TRUE(helper.LoadClientCommonConfigKey(manager));
    EXPECT_EQ(manager.reads, reads + 1);
}

TEST(FsSettingsAccessorTest, DefaultsAndBlockSizeBounds)
{
    auto manager = std::make_shared<MapConfigManager>();
    FsSettingsAccessor accessor(manager);
    EXPECT_EQ(accessor.GetFsVersion(), VolmarkV3);
    EXPECT_EQ(accessor.GetEncryptionMode(), "encrypted");
    EXPECT_EQ(accessor.GetBlockSize(), 262144u);
    EXPECT_EQ(ThrownMessage([&] { accessor.GetRequired("VolmarkInit", "volmarkVersion"); }),
              "Invalid key VolmarkInit.volmarkVersion");

    manager->global.insert_or_assign("VolmarkInit.volmarkVersion", Setting("VolmarkInit.volmarkVersion", uint32_t(10)));
    manager->global.insert_or_assign("VolmarkConfig.blockSize", Setting("VolmarkConfig.blockSize", uint32_t(1024)));
    EXPECT_EQ(accessor.GetFsVersion(), VolmarkV10);
    EXPECT_EQ(accessor.GetBlockSize(), 1048576u);

    // 4 MiB KiB would wrap a 32-bit product to 0: refused instead.
    manager->global.insert_or_assign("VolmarkConfig.blockSize",
                                     Setting("VolmarkConfig.blockSize", uint32_t(4u * 1024 * 1024)));
    EXPECT_THROW(accessor.GetBlockSize(), InvalidArgumentException);
    manager->global.insert_or_assign("VolmarkInit.volmarkVersion",
                                     Setting("VolmarkInit.volmarkVersion", uint32_t(70000)));
    EXPECT_ANY_THROW(accessor.GetFsVersion());
}

TEST(LegacySettingsHelperTest, ClassificationAndLegacyCrypto)
{
    ConfigSettingsBuilder builder;
    const auto def = [](const char* target, const char* name)
    {
        return SettingDefinition(SettingKey{target, name},
                                 SettingTemplate(TupleElement(std::string()), SettingTemplate::Immediate,
                                                 SettingTemplate::Yes, 0, SettingTemplate::Bootstrap,
                                                 SettingTemplate::LocalAndGlobal, "", ""));
    };
    builder.RegisterDefinitions({def("VolmarkConfig", "bucketName"), def("VolmarkConfig", "secretKey"),
                                 def("VolmarkConfig", "serverSecretKey"), def("MetaStore", "CacheSize")});
    LegacyCryptoHelper crypto2(KeyStackV2);
    LegacyCryptoHelper crypto3(KeyStackV3);
    LegacySettingsHelper helper(nullptr, &crypto3, &builder, KeyStackV3);
    const LegacySettingsHelper::Crypto none;

    EXPECT_EQ(ThrownMessage(
                  [&] {
                      helper.SetGlobalConfig(
                          {Setting("VolmarkConfig.bucketName", "b"), Setting("MetaStore.CacheSize", "1")}, none);
                  }),
              "Invalid argument");
    EXPECT_EQ(ThrownMessage([&] { helper.SetGlobalConfig({Setting("VolmarkInit.nothing", "b")}, none); }),
              "Invalid key VolmarkInit.nothing");
    EXPECT_NE(ThrownMessage([&] { helper.SetLocalConfig({Setting("VolmarkConfig.bucketName", "b")}); }),
              NOTHING_THROWN);
    EXPECT_TRUE(helper.SetLocalConfig({}));
    EXPECT_FALSE(helper.SetGlobalConfig({Setting("VolmarkConfig.bucketName", "b")}, none));
    EXPECT_TRUE(helper.GetConfigKeyRange().Begin().IsEmpty());

    const auto& secret = builder.GetDefinition("VolmarkConfig.secretKey");
    const auto& serverSecret = builder.GetDefinition("VolmarkConfig.serverSecretKey");
    EXPECT_EQ(crypto3.GetEncryptionType(secret), 0);
    EXPECT_EQ(crypto2.GetEncryptionType(secret), 1);
    EXPECT_EQ(crypto2.GetEncryptionType(serverSecret), 2);
    const std::string text = "value";
    EXPECT_EQ(ThrownMessage([&] { crypto2.TryEncrypt(secret, TupleElement(text), nullptr, nullptr); }),
              "Missing client crypto");
    ConfigTest::FakeUserCrypto user;
    ConfigTest::FakeServerCrypto server;
    const auto cipher = crypto2.TryEncrypt(secret, TupleElement(text), &user, nullptr);
    ASSERT_TRUE(cipher.has_value());
    EXPECT_EQ(crypto2.TryDecrypt(secret, TupleElement(*cipher), &user, nullptr), std::optional<std::string>(text));
    // A public-key-only server crypto cannot decrypt: the value reads as empty text.
    EXPECT_EQ(crypto2.TryDecrypt(serverSecret, TupleElement(std::string("rsa:x")), nullptr, &server),
              std::optional<std::string>(""));
    EXPECT_FALSE(crypto2.TryDecrypt(secret, TupleElement(std::string()), &user, nullptr).has_value());
}
