#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include "ConfigManager/NetworkLocationValidator.h"
#include "Settings/SettingDefinition.h"

using namespace Config;

namespace
{

SettingDefinition Def(const TupleElement& def, SettingTemplate::Validator validator = {},
                      SettingTemplate::Parser parser = {})
{
    return SettingDefinition(SettingKey{"T", "N"},
                             SettingTemplate(def, SettingTemplate::Immediate, SettingTemplate::Yes, 0, "help", "",
                                             std::move(validator), std::move(parser)));
}

constexpr uint64_t MiB = 1024ull * 1024;
constexpr uint64_t TiB = MiB * MiB;

std::string ValidationId(const std::function<void()>& fn)
{
    try
    {
        fn();
    }
    catch (const SettingValidationFailedException& e)
    {
        return e.GetId();
    }
    catch (const std::exception&)
    {
        return "other";
    }
    return "none";
}

} // namespace

TEST(SettingTemplateTest, TextsAndParsers)
{
    const SettingTemplate defaults;
    EXPECT_EQ(SettingTemplate::ToString(defaults.GetEffect()), "Immediate");
    EXPECT_EQ(SettingTemplate::ToString(defaults.GetConfigurable()), "No");
    EXPECT_EQ(SettingTemplate::ToString(SettingTemplate::HubOnly), "");
    EXPECT_EQ(defaults.GetEncryption(), SettingTemplate::Client);
    EXPECT_EQ(defaults.GetLocality(), SettingTemplate::LocalAndGlobal);

    const std::vector<std::pair<std::string, std::string>> boolean{{"TRUE", "1"}, {"True", "1"},      {"Yes", "1"},
                                                                   {"No", "0"},   {"Maybe", "maybe"}, {"1", "1"}};
    for (const auto& [in, out] : boolean)
        EXPECT_EQ(BooleanParser(in, ""), out) << in;
    const std::vector<std::pair<std::string, std::string>> optional{
        {"FALSE", "2"}, {"yes", "1"}, {"0", "2"}, {"2", "2"}};
    for (const auto& [in, out] : optional)
        EXPECT_EQ(OptionalBooleanParser(in, ""), out) << in;

    for (const char* text : {"64M", "64MB", "64MiB"})
        EXPECT_EQ(DataSizeSettingBinaryParser(text, ""), "67108864") << text;
    EXPECT_EQ(DataSizeSettingDecimalParser("64M", ""), "64000000");
    EXPECT_EQ(DataSizeSettingDecimalParser("64MB", ""), "64000000");
    EXPECT_THROW(DataSizeSettingDecimalParser("64MiB", ""), InvalidArgumentException);
    EXPECT_THROW(DataSizeSettingBinaryParser("1.5G", ""), InvalidArgumentException);
    EXPECT_THROW(DataSizeSettingDecimalParser("1.5G", ""), InvalidArgumentException);

    EXPECT_EQ(DataSizeSettingBinaryFormatter("67108864"), "64MiB");
    EXPECT_EQ(DataSizeSettingBinaryFormatter("1536"), "1536B");
    EXPECT_EQ(DataSizeSettingBinaryFormatter("0"), "0B");
    EXPECT_EQ(DataSizeSettingBinaryFormatter("1073741824"), "1GiB");
    EXPECT_THROW(DataSizeSettingBinaryFormatter(""), boost::bad_lexical_cast);
}

TEST(SettingDefinitionTest, CreateSettingConvertsAndValidates)
{
    const auto u32 = Def(TupleElement(uint32_t(0)), UInt32RangeValidator<0, 10>);
    EXPECT_EQ(GetUint32(u32.CreateSetting("+7")), 7u);
    EXPECT_EQ(GetUint32(u32.CreateSetting("007")), 7u);
    EXPECT_EQ(GetUint32(u32.CreateSetting(uint32_t(5))), 5u);
    EXPECT_EQ(ValidationId([&] { u32.CreateSetting(-3); }), VALIDATION_NEGATIVE_ID);
    EXPECT_EQ(ValidationId([&] { u32.CreateSetting("abc"); }), VALIDATION_NON_NUMERIC_ID);
    EXPECT_EQ(ValidationId([&] { u32.CreateSetting(uint64_t(1) << 33); }), VALIDATION_NON_NUMERIC_ID);
    EXPECT_EQ(ValidationId([&] { u32.CreateSetting("11"); }), VALIDATION_GENERIC_ID);
    try
    {
        u32.CreateSetting("");
        FAIL();
    }
    catch (const SettingNonNumericValueException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Invalid value! Numeric conversion failed for ''.");
    }

    const auto text = Def(TupleElement(std::string("d")));
    EXPECT_EQ(GetString(text.CreateSetting(-3)), "-3");
    EXPECT_EQ(text.GetDefaultValue(), Setting("T.N", std::string("d")));

    const auto list = Def(TupleElement(Tuple()));
    try
    {
        list.CreateSetting("x");
        FAIL();
    }
    catch (const InvalidArgumentException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Unsupported setting type: MultiString");
    }
    EXPECT_EQ(list.CreateSetting(MultiString{"a"}).AsMultiString(), MultiString{"a"});
    EXPECT_THROW(u32.CreateSetting(MultiString{"a"}), InvalidArgumentException);

    // Rebuilding a setting of other names under the definition.
    EXPECT_EQ(u32.CreateSetting(Setting("X.Y", std::string("3"))), Setting("T.N", uint32_t(3)));
    EXPECT_THROW(u32.CreateSetting(Setting("X.Y", std::string("30"))), InvalidArgumentException);

    // Boolean text path.
    const auto flag = Def(TupleElement(uint32_t(0)), BooleanValidator, BooleanParser);
    EXPECT_EQ(GetUint32(flag.CreateSetting(flag.Parse("Yes", "ctx"))), 1u);
    EXPECT_EQ(ValidationId([&] { flag.CreateSetting(flag.Parse("2", "ctx")); }), VALIDATION_GENERIC_ID);
}

TEST(SettingDefinitionTest, ValidateChecksNamesTypeAndValidator)
{
    const auto u32 = Def(TupleElement(uint32_t(0)));
    EXPECT_TRUE(u32.Validate(Setting("T.N", uint32_t(12345))));
    EXPECT_FALSE(u32.Validate(Setting("T.N", std::string("1"))));
    EXPECT_FALSE(u32.Validate(Setting("T.X", uint32_t(1))));
    EXPECT_FALSE(u32.Validate(Setting("U.N", uint32_t(1))));

    const auto noDefault = SettingDefinition();
    EXPECT_THROW(noDefault.GetType(), std::out_of_range);
}

TEST(SettingDefinitionTest, StockValidators)
{
    const auto range64 = UInt64RangeValidator<0, TiB, true, MiB>;
    for (uint64_t ok : {uint64_t(0), MiB, TiB})
        EXPECT_TRUE(range64(TupleElement(static_cast<unsigned long long>(ok)))) << ok;
    for (uint64_t bad : {MiB + 1, TiB + MiB})
        EXPECT_FALSE(range64(TupleElement(static_cast<unsigned long long>(bad)))) << bad;
    const auto range32 = UInt32RangeValidator<1, 3600>;
    EXPECT_FALSE(range32(TupleElement(uint32_t(0))));
    EXPECT_FALSE(range32(TupleElement(uint32_t(3601))));
    EXPECT_TRUE(range32(TupleElement(uint32_t(3600))));
    EXPECT_FALSE(range32(TupleElement(std::string("5"))));
    EXPECT_TRUE(OptionalBooleanValidator(TupleElement(uint32_t(2))));
    EXPECT_FALSE(BooleanValidator(TupleElement(uint32_t(2))));
    const auto strings = StringValidator({"alpha", "beta"});
    EXPECT_TRUE(strings(TupleElement(std::string("beta"))));
    EXPECT_FALSE(strings(TupleElement(std::string("gamma"))));
    EXPECT_FALSE(strings(TupleElement(std::string("Alpha"))));
}

TEST(NetworkLocationTest, AcceptsAndRefuses)
{
    const std::vector<std::string> valid{
        "",
        "   ",
        "proxy01",
        "proxy01:8080",
        "PROXY01",
        "10.0.0.5",
        "[::1]:443",
        "https://proxy01:8443",
        "http://cache.example.com",
        "v1.2.3.example.com",
        "1.2.3.example.com",
        "a-b.c",
        "[::1]",
    };
    const std::vector<std::string> invalid{
        "proxy01:0",
        "proxy01:65536",
        "proxy01:",
        "10.0.0.500",
        "1.2.3",
        "ftp://proxy01",
        "proxy01/",
        "proxy01/path",
        "proxy01?q=1",
        "proxy01#frag",
        "user@proxy01",
        std::string(64, 'a') + ".com",
        "-abc.com",
        "abc-.com",
        "a_b.com",
        "proxy01.",
        std::string(120, 'a') + "." + std::string(120, 'b') + "." + std::string(12, 'c'),
        "[::zz]",
        "proxy01:80x",
        "https://",
    };
    for (const auto& text : valid)
        EXPECT_TRUE(NetworkLocationValidator(TupleElement(text))) << "'" << text << "'";
    for (const auto& text : invalid)
        EXPECT_FALSE(NetworkLocationValidator(TupleElement(text))) << "'" << text << "'";
    EXPECT_FALSE(NetworkLocationValidator(TupleElement(uint32_t(1))));
    EXPECT_EQ(NetworkLocationParser("  PROXY01:8080 ", "ctx"), "proxy01:8080");
}
