#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigSettingsBuilder.h"

using namespace Config;

namespace
{
SettingDefinition Def(const std::string& target, const std::string& name, uint32_t value)
{
    return SettingDefinition(SettingKey{target, name}, SettingTemplate(TupleElement(value), SettingTemplate::Immediate,
                                                                       SettingTemplate::Yes, 0, "", ""));
}
} // namespace

TEST(ConfigSettingsBuilderTest, RegistersLooksUpAndOverwritesIgnoringCase)
{
    ConfigSettingsBuilder builder;
    builder.RegisterDefinitions({Def("MetaStore", "CacheSize", 1), Def("Other", "X", 2)});
    builder.RegisterDefinitions({Def("metastore", "cachesize", 3)});
    EXPECT_EQ(builder.GetDefinitions().size(), 2u);
    const auto& definition = builder.GetDefinition("MetaStore.CacheSize");
    EXPECT_EQ(definition.GetTargetName(), "metastore");
    EXPECT_EQ(GetUint32(definition.GetDefaultValue()), 3u);
    EXPECT_TRUE(builder.Has("METASTORE", "CACHESIZE"));
    try
    {
        builder.GetDefinition("Nope.Missing");
        FAIL();
    }
    catch (const InvalidKeyException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Invalid key Nope.Missing");
    }
    EXPECT_EQ(builder.GetSettingList("").size(), 2u);
    EXPECT_EQ(builder.GetSettingList("Other").size(), 1u);
    EXPECT_TRUE(builder.GetSettingList("OTHER").empty());
    EXPECT_THROW(builder.RegisterDefinitionsForVersion(VolmarkV10), NotImplementedException);
}
