#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "Settings/Setting.h"
#include "Settings/SettingDefinition.h"

using namespace Config;

TEST(SettingTest, SplitsFullNameAtLastDot)
{
    struct Case
    {
        std::string fullName, target, name;
    };
    const std::vector<Case> cases{
        {"ObjectScheduler.RetryTimeout", "ObjectScheduler", "RetryTimeout"},
        {"a.b.c", "a.b", "c"},
        {"nodot", "nodot", "nodot"},
        {"end.", "end", ""},
        {".start", "", "start"},
    };
    for (const auto& c : cases)
    {
        const Setting s(c.fullName, uint32_t(1));
        EXPECT_EQ(s.GetTargetName(), c.target) << c.fullName;
        EXPECT_EQ(s.GetSettingName(), c.name) << c.fullName;
    }
    EXPECT_EQ(Setting("nodot", uint32_t(1)).GetFullName(), "nodot.nodot");
}

TEST(SettingTest, TypesTextsAndEquality)
{
    const Setting u32("T.N", uint32_t(5));
    const Setting u64("T.N", uint64_t(5));
    const Setting text("T.N", std::string("5"));
    const Setting list("T.N", MultiString{"a", "b"});
    EXPECT_EQ(u32.GetType(), Setting::Uint32);
    EXPECT_EQ(u64.GetType(), Setting::Uint64);
    EXPECT_EQ(text.GetType(), Setting::String);
    EXPECT_EQ(list.GetType(), Setting::MultiString);
    EXPECT_EQ(u32.ToString(), "5");
    EXPECT_EQ(text.ToString(), "5");
    EXPECT_EQ(list.AsMultiString(), (MultiString{"a", "b"}));
    EXPECT_NE(u32, text);
    EXPECT_NE(u32, u64);
    EXPECT_EQ(u32, Setting("T.N", uint32_t(5)));
    EXPECT_EQ(Setting::ToString(uint8_t(2)), "<unknown>");
    EXPECT_EQ(Setting::ToString(uint8_t(7)), "MultiString");
    EXPECT_EQ(Config::ToString(OptionalBoolean(3)), "");
    EXPECT_EQ(Config::ToString(OptionalBoolean::False), "False");

    const Setting empty("T.L", MultiString{});
    EXPECT_TRUE(empty.AsMultiString().empty());
}

TEST(SettingTest, SerializeDeserializeRoundTripsEveryType)
{
    const std::vector<Setting> settings{Setting("A.s", std::string("text")), Setting("A.u", uint32_t(7)),
                                        Setting("A.k", std::string("\0raw\0key\0", 9)),
                                        Setting("A.w", uint64_t(1) << 40), Setting("A.m", MultiString{"x", "", "z"})};
    for (const auto& s : settings)
    {
        const Setting back = Setting::Deserialize(s.GetTargetName(), s.GetSettingName(), s.Serialize());
        EXPECT_EQ(back, s) << s.GetFullName();
        EXPECT_EQ(back.ToString(), s.ToString()) << s.GetFullName();
    }
    Tuple uuid;
    uuid.Put(TupleElement(Uuid{}));
    EXPECT_THROW(Setting::Deserialize("A", "b", uuid.Get(0)), AssertionFailedException);
}

TEST(SettingTest, TooLongTextIsRefusedNotCut)
{
    EXPECT_NO_THROW(Setting("A.b", std::string(Setting::MAX_STRING_LENGTH, 'x')));
    EXPECT_THROW(Setting("A.b", std::string(Setting::MAX_STRING_LENGTH + 1, 'x')), InvalidArgumentException);
    EXPECT_THROW(Setting("A.b", MultiString(2, std::string(40000, 'x'))), InvalidArgumentException);
}

TEST(SettingTest, GettersLookUpByNameAndCheckType)
{
    const SettingList list{Setting("T1.Flag", uint32_t(2)), Setting("T1.Text", std::string("hi")),
                           Setting("T1.Big", uint64_t(9)), Setting("T1.List", MultiString{"a"})};
    EXPECT_TRUE(GetBool("Flag", list));
    EXPECT_EQ(GetOptionalBool("Flag", list), OptionalBoolean::False);
    EXPECT_EQ(GetUint32("Flag", list), 2u);
    EXPECT_EQ(GetString("Text", list), "hi");
    EXPECT_EQ(GetUint64("Big", list), 9u);
    EXPECT_EQ(GetMultiString("List", list), MultiString{"a"});
    EXPECT_FALSE(TryGetUint32("flag", list).has_value()); // case-sensitive
    EXPECT_FALSE(TryGetString("Missing", list).has_value());
    try
    {
        GetUint32("Missing", list);
        FAIL();
    }
    catch (const InvalidKeyException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Invalid key Missing");
    }
    // Typed getters refuse another type.
    EXPECT_THROW(GetUint32("Text", list), InvalidArgumentException);
    EXPECT_THROW(GetString("Flag", list), InvalidArgumentException);
    EXPECT_THROW(GetUint64("Flag", list), InvalidArgumentException);
    EXPECT_THROW(GetMultiString("Text", list), InvalidArgumentException);
}

TEST(SettingTest, LookupHonoursTheTarget)
{
    const SettingList list{Setting("A.Timeout", uint32_t(1)), Setting("B.Timeout", uint32_t(2))};
    EXPECT_EQ(GetUint32("A.Timeout", list), 1u);
    EXPECT_EQ(GetUint32("B.Timeout", list), 2u);
    EXPECT_FALSE(TryGetUint32("C.Timeout", list).has_value());
    // A bare name that more than one target holds is refused instead of guessing.
    EXPECT_THROW(GetUint32("Timeout", list), InvalidArgumentException);
}
