// The "DataCache" section: the eleven definitions as they are listed, what each validator admits, the size
// parser (units to whole MiB) and formatter (MiB to a binary unit), and the client's registration.

#include <string_view>

#include <gtest/gtest.h>

#include "BlockStore/Cache/Interfaces/DataCacheSettings.h"
#include "FileSystem/Client/ClientSettingsBuilder.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

using T = Config::SettingTemplate;

const Config::SettingDefinition& Definition(const char* key)
{
    for (const Config::SettingDefinition& definition : Config::GetDataCacheSettings())
        if (definition.GetFullName() == std::string("DataCache.") + key)
            return definition;
    throw std::runtime_error(std::string("no definition ") + key);
}

TEST(DataCacheSettingsTest, ElevenDefinitionsInTheirOrderWithTheirTexts)
{
    struct Row
    {
        const char* name;
        Config::Setting::Type type;
        const char* defaultValue;
        T::Effect effect;
        T::Configurable configurable;
        uint8_t visibility;
        uint8_t locality;
        const char* description;
        const char* details;
    };
    const Row rows[] = {
        {"DataCache.Size", Config::Setting::Uint32, "25600", T::Immediate, T::Yes, 0, 3,
         "Local data cache size. The default is 25GiB. 80% of the size is available for pinning.",
         "Min 100MiB. Max 10TiB. Supported units: M(iB), G(iB), T(iB)."},
        {"DataCache.Enabled", Config::Setting::Uint32, "1", T::AfterRestart, T::No, 2, 3,
         "Flag denoting whether the data cache is enabled.", "Boolean flag, 0 - False, 1 - True (default)"},
        {"DataCache.Persistence", Config::Setting::String, "disk", T::AfterRestart, T::No, 2, 3,
         "Persistence location of the data cache.", "String constant. One of 'disk'(default), 'memory'"},
        {"DataCache.UploadDelay", Config::Setting::Uint32, "2000", T::AfterRestart, T::No, 2, 3,
         "The time dirty data stays on the local cache before it is picked for upload.",
         "Milliseconds - integer between 1 and 2^32 - 1"},
        {"DataCache.ScheduleUploadInterval", Config::Setting::Uint32, "500", T::AfterRestart, T::No, 2, 3,
         "Interval at which we check if there is dirty data ready for upload.",
         "Milliseconds - integer between 1 and 2^32 - 1"},
        {"DataCache.PageIndexFlushInterval", Config::Setting::Uint32, "5", T::AfterRestart, T::No, 2, 3,
         "Interval at which the data cache flushes its book keeping DB to disk. 0 means never.",
         "Seconds - integer between 0 and 2^32 - 1"},
        {"DataCache.Location", Config::Setting::String, "", T::AfterRestart, T::Yes, 0, 1,
         "Change the location of your data cache.",
         "A locally attached USB 3.0 or greater, or SSD or NVMe drive formatted as APFS or NTFS. macOS typically "
         "mounts devices at \"/Volumes/\". Windows devices can be accessed by Drive Letter, for example: \"E:\\\"."},
        {"DataCache.LocationEffective", Config::Setting::String, "", T::Immediate, T::No, 2, 3,
         "This will be different from the location config setting, only when the user set a new location and it is "
         "still not in effect",
         "A valid path to a folder on the local file system"},
        {"DataCache.RetryResizeInterval", Config::Setting::Uint32, "10000", T::Immediate, T::No, 2, 3,
         "Interval at which we retry to resize the cache dynamically.",
         "Milliseconds - integer between 0 and 2^32 - 1"},
        {"DataCache.Capacity", Config::Setting::Uint64, "1", T::Immediate, T::No, 2, 3,
         "Local data cache size in bytes.", "Min 1, max 1_PiB"},
        {"DataCache.Id", Config::Setting::String, "", T::Immediate, T::No, 2, 3, "Local data cache id.",
         "Id to identify if the existing cache is this user's."},
    };
    const Config::SettingDefinitionList& definitions = Config::GetDataCacheSettings();
    EXPECT_EQ(&definitions, &Config::GetDataCacheSettings());
    ASSERT_EQ(definitions.size(), std::size(rows));
    for (size_t i = 0; i < definitions.size(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const Config::SettingDefinition& definition = definitions[i];
        const T& t = definition.GetTemplate();
        EXPECT_EQ(definition.GetFullName(), row.name);
        EXPECT_EQ(definition.GetDefaultValue().GetType(), row.type);
        EXPECT_EQ(definition.GetDefaultValue().ToString(), row.defaultValue);
        EXPECT_EQ(t.GetEffect(), row.effect);
        EXPECT_EQ(t.GetConfigurable(), row.configurable);
        EXPECT_EQ(t.GetVisibility(), row.visibility);
        EXPECT_EQ(t.GetEncryption(), T::Client);
        EXPECT_EQ(t.GetLocality(), row.locality);
        EXPECT_EQ(t.GetDescription(), row.description);
        EXPECT_EQ(t.GetTypeDescription(), row.details);
        // Only the size converts texts.
        const bool size = std::string(row.name) == "DataCache.Size";
        EXPECT_EQ(static_cast<bool>(t.GetParser()), size);
        EXPECT_EQ(static_cast<bool>(t.GetFormatter()), size);
    }
    // Location is held per node only.
    EXPECT_TRUE(Definition("Location").GetTemplate().AllowsLocal());
    EXPECT_FALSE(Definition("Location").GetTemplate().AllowsGlobal());
}

TEST(DataCacheSettingsTest, WhatEachValidatorAdmits)
{
    const uint64_t pib = uint64_t(1) << 50;
    // A text element is a view of its bytes: each row's text is a literal, which outlives the table.
    struct Row
    {
        const char* key;
        TupleElement value;
        bool valid;
    };
    const Row rows[] = {
        {"Size", TupleElement(uint32_t(1)), true},
        {"Size", TupleElement(uint32_t(0)), false},
        {"Size", TupleElement(uint32_t(100)), true},
        {"Size", TupleElement(uint32_t(10485760)), true},
        {"Size", TupleElement(uint32_t(10241 * 1024)), false},
        {"Size", TupleElement(uint64_t(25600)), false},
        {"Size", TupleElement(std::string_view("25600")), false},
        {"Enabled", TupleElement(uint32_t(0)), true},
        {"Enabled", TupleElement(uint32_t(1)), true},
        {"Enabled", TupleElement(uint32_t(2)), false},
        {"Persistence", TupleElement(std::string_view("disk")), true},
        {"Persistence", TupleElement(std::string_view("memory")), true},
        {"Persistence", TupleElement(std::string_view("Memory")), false},
        {"Persistence", TupleElement(std::string_view()), false},
        {"Persistence", TupleElement(uint32_t(1)), false},
        {"UploadDelay", TupleElement(uint32_t(0)), false},
        {"UploadDelay", TupleElement(uint32_t(1)), true},
        {"UploadDelay", TupleElement(uint32_t(4294967295u)), true},
        {"ScheduleUploadInterval", TupleElement(uint32_t(0)), false},
        {"ScheduleUploadInterval", TupleElement(uint32_t(500)), true},
        {"PageIndexFlushInterval", TupleElement(uint32_t(0)), true},
        {"PageIndexFlushInterval", TupleElement(uint32_t(4294967295u)), true},
        {"Location", TupleElement(std::string_view()), true},
        {"Location", TupleElement(std::string_view("/Volumes/Cache")), true},
        {"Location", TupleElement(uint32_t(1)), false},
        {"LocationEffective", TupleElement(std::string_view("/data")), true},
        {"LocationEffective", TupleElement(uint64_t(1)), false},
        {"RetryResizeInterval", TupleElement(uint32_t(0)), true},
        {"RetryResizeInterval", TupleElement(uint64_t(0)), false},
        {"Capacity", TupleElement(uint64_t(1)), true},
        {"Capacity", TupleElement(pib), true},
        {"Capacity", TupleElement(pib + 1), false},
        {"Capacity", TupleElement(uint64_t(0)), false},
        {"Capacity", TupleElement(uint32_t(1)), false},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.key) + " row " + std::to_string(i));
        EXPECT_EQ(Definition(row.key).GetTemplate().GetValidator()(row.value), row.valid);
    }
    // The id takes anything: it has no validator.
    EXPECT_FALSE(static_cast<bool>(Definition("Id").GetTemplate().GetValidator()));
}

TEST(DataCacheSettingsTest, SizeTextsBecomeWholeMiB)
{
    const char* refused = "Invalid DataCache.Size";
    struct Row
    {
        const char* text;
        const char* result; // the stored text, or what the refusal says
    };
    const Row rows[] = {
        {"25G", "25600"},
        {"25GB", "25600"},
        {"25GiB", "25600"},
        {"25 GiB", "25600"},
        {"  25G  ", "25600"},
        {"100MiB", "100"},
        {"1M", "1"},
        {"1536MiB", "1536"},
        {"10TiB", "10485760"},
        {"10241G", "10486784"},
        {"1048576", "1"},
        {"", "0"},
        {"   ", "0"},
        {"25600", refused},
        {"512K", refused},
        {"100B", refused},
        {"25.5G", "DataSizeParser doesn't support input in double format"},
        {"1.5G", "DataSizeParser doesn't support input in double format"},
        {"-1G", "Invalid input: "},
        {"G25", "Invalid input: "},
        {"G", "Invalid base: "},
        {"25GiBs", "Invalid suffix: "},
        {"25X", "Invalid input"},
    };
    const T::Parser& parser = Definition("Size").GetTemplate().GetParser();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        std::string result;
        const std::string thrown = ThrownMessage([&] { result = parser(row.text, refused); });
        EXPECT_EQ(thrown == NOTHING_THROWN ? result : thrown, row.result);
    }
    // The parsed sizes meet the validator: 10241 GiB is past its 10 TiB, 0 below its 1 MiB.
    const T::Validator& validator = Definition("Size").GetTemplate().GetValidator();
    EXPECT_FALSE(validator(TupleElement(uint32_t(10486784))));
    EXPECT_FALSE(validator(TupleElement(uint32_t(0))));
}

TEST(DataCacheSettingsTest, StoredSizesPrintWithABinaryUnit)
{
    const std::pair<const char*, const char*> rows[] = {
        {"25600", "25GiB"}, {"1536", "1536MiB"}, {"10485760", "10TiB"},     {"0", "0B"},
        {"1", "1MiB"},      {"1024", "1GiB"},    {"1048577", "1048577MiB"},
    };
    const T::Formatter& formatter = Definition("Size").GetTemplate().GetFormatter();
    for (const auto& [stored, shown] : rows)
    {
        SCOPED_TRACE(stored);
        EXPECT_EQ(formatter(stored), shown);
    }
    EXPECT_NE(ThrownMessage([&] { formatter("25GiB"); }), NOTHING_THROWN);
    // What is parsed prints back in its own unit.
    EXPECT_EQ(formatter(Definition("Size").GetTemplate().GetParser()("1536MiB", "")), "1536MiB");
}

TEST(DataCacheSettingsTest, TheClientRegistersTheSection)
{
    Config::ClientSettingsBuilder builder;
    for (const Config::SettingDefinition& definition : Config::GetDataCacheSettings())
        EXPECT_TRUE(builder.Has(definition.GetFullName())) << definition.GetFullName();
    EXPECT_EQ(builder.GetSettingList("DataCache").size(), Config::GetDataCacheSettings().size());
}

} // namespace
