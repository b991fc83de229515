#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "ConfigManager/Client/LocalConfigProvider.h"
#include "Settings/Detail/TupleAccess.h"
#include "TestSupport/ThrownMessage.h"

using namespace Config;
namespace fs = boost::filesystem;
namespace T = Config::Detail::TupleAccess;

namespace
{

SettingDefinition Def(const std::string& name, const TupleElement& def,
                      SettingTemplate::Encryption kind = SettingTemplate::Bootstrap)
{
    return SettingDefinition(SettingKey{"Local", name},
                             SettingTemplate(def, SettingTemplate::Immediate, SettingTemplate::Yes, 0, kind,
                                             SettingTemplate::LocalAndGlobal, "", ""));
}

// Plain values pass unchanged; Client values are "encrypted" by reversing their bytes into two strings.
class FakeSettingsUtils : public SettingsUtils
{
public:
    Tuple CreateSettingValue(SettingTemplate::Encryption kind, const SettingDefinition&,
                             const Setting& setting) override
    {
        if (kind != SettingTemplate::Client)
            return setting.GetValue();
        std::string bytes = T::Bytes(setting.GetValue());
        std::reverse(bytes.begin(), bytes.end());
        Tuple result;
        T::Append(&result, bytes);
        T::Append(&result, std::string("iv"));
        return result;
    }
    bool ParseSetting(const SettingDefinition& definition, const ConstTuple& value, Setting* out) override
    {
        Tuple plain = Decode(definition, value);
        *out = Setting::Deserialize(definition.GetTargetName(), definition.GetSettingName(), plain.Get(0));
        return true;
    }
    bool ParseExtendedSetting(const SettingDefinition& definition, const ConstTuple& value,
                              ExtendedSetting::Scope scope, ExtendedSetting* out) override
    {
        Tuple plain = Decode(definition, value);
        *out =
            ExtendedSetting::Deserialize(definition.GetTargetName(), definition.GetSettingName(), plain.Get(0), scope);
        return true;
    }

private:
    static Tuple Decode(const SettingDefinition& definition, const ConstTuple& value)
    {
        if (definition.GetEncryption() != SettingTemplate::Client)
            return Tuple(value);
        std::string bytes = T::Text(value.Get(0));
        std::reverse(bytes.begin(), bytes.end());
        return T::FromBytes(bytes);
    }
};

class LocalConfigFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / fs::unique_path("cfgtest-%%%%-%%%%");
        fs::create_directories(m_dir);
        m_builder.RegisterDefinitions(
            {Def("Text", TupleElement(std::string())), Def("Small", TupleElement(uint32_t(0))),
             Def("Big", TupleElement(static_cast<unsigned long long>(0))), Def("List", TupleElement(Tuple())),
             Def("Secret", TupleElement(std::string()), SettingTemplate::Client)});
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteFile(const std::string& text) { std::ofstream((m_dir / LOCAL_SETTINGS_FILE).string()) << text; }
    std::string ReadFile() const
    {
        std::ifstream in((m_dir / LOCAL_SETTINGS_FILE).string());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path m_dir;
    ConfigSettingsBuilder m_builder;
    FakeSettingsUtils m_utils;
};

} // namespace

TEST_F(LocalConfigFileTest, RoundTripsEveryTypeAndKind)
{
    FileLocalConfigProvider provider(&m_utils, &m_builder, m_dir);
    EXPECT_FALSE(FileLocalConfigProvider::SettingsFileExists(m_dir));
    provider.CreateEmptyConfig();
    ASSERT_TRUE(FileLocalConfigProvider::SettingsFileExists(m_dir));
    ExtendedSettingMap empty;
    provider.GetExtendedConfig(&empty);
    EXPECT_TRUE(empty.empty());

    const SettingList settings{
        Setting("Local.Text", std::string("hello \"world\"")),
        Setting("Local.Small", uint32_t(42)),
        Setting("Local.Big", uint64_t(1) << 40),
        Setting("Local.List", MultiString{"a", "b", "c"}),
        Setting("Local.Secret", std::string(100, 's')),
    };
    provider.SetSettings(settings);
    const std::string text = ReadFile();
    EXPECT_NE(text.find("\"_settingsVer\""), std::string::npos);
    EXPECT_LT(text.find("\"_settingsVer\""), text.find("\"settings\""));
    EXPECT_NE(text.find("\"42\""), std::string::npos);
    EXPECT_NE(text.find("\\r\\n"), std::string::npos); // Base64 lines of a long Client value
    EXPECT_FALSE(fs::exists(m_dir / (std::string(LOCAL_SETTINGS_FILE) + ".tmp")));

    for (const auto& setting : settings)
    {
        Setting back;
        ASSERT_TRUE(
            provider.GetSetting(SettingTemplate::Bootstrap, setting.GetTargetName(), setting.GetSettingName(), &back))
            << setting.GetFullName();
        EXPECT_EQ(back, setting);
    }
    Setting none;
    EXPECT_FALSE(provider.GetSetting(SettingTemplate::Bootstrap, "local", "Text", &none));
    SettingMap byTarget;
    provider.PopulateSettings("Local", &byTarget);
    EXPECT_EQ(byTarget.size(), settings.size());

    provider.DeleteSettings({"Local.Text", "Local.Missing"});
    EXPECT_FALSE(provider.HasSetting(m_builder.GetDefinition("Local.Text")));
    EXPECT_TRUE(provider.HasSetting(m_builder.GetDefinition("Local.Small")));
}

TEST_F(LocalConfigFileTest, NumbersAsJsonNumbersAndBadEntriesAreSkipped)
{
    WriteFile(R"({"_settingsVer": "1", "settings": {"Local.Small": 7, "Local.Big": "x", "Local.Unknown": "1"}})");
    FileLocalConfigProvider provider(&m_utils, &m_builder, m_dir);
    Setting small;
    ASSERT_TRUE(provider.GetSetting(SettingTemplate::Bootstrap, "Local", "Small", &small));
    EXPECT_EQ(GetUint32(small), 7u);
    ExtendedSettingMap all;
    provider.GetExtendedConfig(&all);
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->second.GetScope(), ExtendedSetting::Local);
    EXPECT_TRUE(provider.HasSetting(m_builder.GetDefinition("Local.Big")));
}

TEST_F(LocalConfigFileTest, VersionAndDamagedFiles)
{
    JsonLocalConfig json(m_dir);
    EXPECT_EQ(ThrownMessage([&] { json.ReadSettings(); }), "Unable to open the settings config file");
    WriteFile(R"({"_settingsVer": 2, "settings": {}})");
    EXPECT_EQ(ThrownMessage([&] { json.ReadSettings(); }), "Invalid settings version");
    WriteFile(R"({"settings": {}})");
    EXPECT_EQ(ThrownMessage([&] { json.ReadSettings(); }), "Unable to parse the settings config file");

    const std::string truncated = R"({"_settingsVer": 1, "settings": {"Local.Sm)";
    WriteFile(truncated);
    EXPECT_EQ(ThrownMessage([&] { json.ReadSettings(); }), "Unable to parse the settings config file");
    std::ifstream aside((m_dir / (std::string(LOCAL_SETTINGS_FILE) + ".damaged")).string());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>()), truncated);

    EXPECT_TRUE(json.TryDeleteEntireConfig());
    EXPECT_TRUE(json.TryDeleteEntireConfig());
    fs::create_directories(m_dir / LOCAL_SETTINGS_FILE);
    EXPECT_TRUE(JsonLocalConfig::Exists(m_dir));
}

TEST_F(LocalConfigFileTest, UnregisteredNameWritesNothing)
{
    FileLocalConfigProvider provider(&m_utils, &m_builder, m_dir);
    provider.CreateEmptyConfig();
    const std::string before = ReadFile();
    EXPECT_THROW(provider.SetSettings({Setting("Local.Small", uint32_t(1)), Setting("Local.Nope", uint32_t(1))}),
                 InvalidKeyException);
    EXPECT_EQ(ReadFile(), before);
}
