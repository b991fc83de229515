#include <gtest/gtest.h>

#include "FileStore/FileStore/FileStoreSettings.h"
#include "FileSystem/Client/ClientSettingsBuilder.h"

namespace
{

TEST(FileStoreSettingsTest, DefinitionsAreByteExact)
{
    struct Row
    {
        const Config::SettingDefinition* definition;
        const char* name;
        const char* defaultValue;
        Config::SettingTemplate::Configurable configurable;
        uint8_t locality;
        const char* help;
        const char* values;
        bool parser;
        bool formatter;
    };
    const auto& mem = Config::GetMemCacheSettings();
    const auto& stuck = Config::GetStuckStateIntervalSettings();
    EXPECT_EQ(&mem, &Config::GetMemCacheSettings());
    EXPECT_EQ(&stuck, &Config::GetStuckStateIntervalSettings());
    ASSERT_EQ(mem.size(), 2u);
    ASSERT_EQ(stuck.size(), 1u);
    const std::vector<Row> rows = {
        {&mem[0], "FileStore.MemCacheSize", "268435456", Config::SettingTemplate::Yes, 3,
         "In-memory data cache size. The default is 64MiB.",
         "Set to 0 to disable in-memory cache. Max 1TiB. Supported unit suffixes: M(iB), G(iB).", true, true},
        {&mem[1], "FileStore.MemCachePrefetch", "1", Config::SettingTemplate::Yes, 3,
         "When enabled, prefetched data is stored in the in-memory cache in addition to the persistent data cache.",
         "0 = disabled, 1 = enabled (default)", true, false},
        {&stuck[0], "FileStore.StuckStateInterval", "7200", Config::SettingTemplate::Admin, 2,
         "The Stuck State Interval represents the length of time that has elapsed since the last known activity "
         "observed for that unique upload. Once this interval has been reached, the visible icon indicating an upload "
         "is in progress will change to indicate that there is a problem with that upload. Default value is 7200 "
         "seconds (2 hours).",
         "Min 1 second. Max 2,592,000 seconds (30 days).", false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto& t = row.definition->GetTemplate();
        EXPECT_EQ(row.definition->GetFullName(), row.name);
        EXPECT_EQ(row.definition->GetDefaultValue().ToString(), row.defaultValue);
        EXPECT_EQ(t.GetEffect(), Config::SettingTemplate::Immediate);
        EXPECT_EQ(t.GetConfigurable(), row.configurable);
        EXPECT_EQ(t.GetVisibility(), 0);
        EXPECT_EQ(t.GetEncryption(), Config::SettingTemplate::Client);
        EXPECT_EQ(t.GetLocality(), row.locality);
        EXPECT_EQ(t.GetDescription(), row.help);
        EXPECT_EQ(t.GetTypeDescription(), row.values);
        EXPECT_EQ(static_cast<bool>(t.GetParser()), row.parser);
        EXPECT_EQ(static_cast<bool>(t.GetFormatter()), row.formatter);
    }
    // Text values of the size go through the binary data-size units.
    EXPECT_EQ(mem[0].GetTemplate().GetParser()("64M", ""), "67108864");
    EXPECT_EQ(mem[0].GetTemplate().GetFormatter()("268435456"), "256MiB");
}

TEST(FileStoreSettingsTest, ValidatorsTakeTheRangesAndTypesTheyName)
{
    const auto& mem = Config::GetMemCacheSettings();
    const auto& stuck = Config::GetStuckStateIntervalSettings();
    struct Row
    {
        const Config::SettingDefinition* definition;
        TupleElement value;
        bool valid;
    };
    const std::vector<Row> rows = {
        {&mem[0], TupleElement(uint64_t(0)), true},
        {&mem[0], TupleElement(uint64_t(1048576)), true},
        {&mem[0], TupleElement(uint64_t(1048577)), false},
        {&mem[0], TupleElement(uint64_t(1099511627776ull)), true},
        {&mem[0], TupleElement(uint64_t(1099512676352ull)), false},
        {&mem[0], TupleElement(std::string("1048576")), false},
        {&mem[1], TupleElement(uint32_t(0)), true},
        {&mem[1], TupleElement(uint32_t(1)), true},
        {&mem[1], TupleElement(uint32_t(2)), false},
        {&mem[1], TupleElement(std::string("1")), false},
        {&stuck[0], TupleElement(uint64_t(0)), false},
        {&stuck[0], TupleElement(uint64_t(1)), true},
        {&stuck[0], TupleElement(uint64_t(2592000)), true},
        {&stuck[0], TupleElement(uint64_t(2592001)), false},
        {&stuck[0], TupleElement(std::string("60")), false},
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].definition->GetTemplate().GetValidator()(rows[i].value), rows[i].valid);
    }
}

TEST(FileStoreSettingsTest, TheClientRegistersTheSectionForEveryFormat)
{
    Config::ClientSettingsBuilder builder;
    for (const char* name : {"FileStore.MemCacheSize", "FileStore.MemCachePrefetch", "FileStore.StuckStateInterval"})
        EXPECT_EQ(builder.GetDefinition(name).GetFullName(), name);
    builder.RegisterDefinitionsForVersion(VolmarkV4);
    EXPECT_EQ(builder.GetDefinition("FileStore.StuckStateInterval").GetDefaultValue().ToString(), "7200");
}

} // namespace
