#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/DataSizeFormatter.h"
#include "Common/Utils/DataSizeParser.h"
#include "Common/Utils/Deduplicator.h"
#include "Common/Utils/ExponentialBackOff.h"
#include "Common/Utils/HostName.h"
#include "Common/Utils/LexicalConvert.h"
#include "Common/Utils/NumericUtils.h"
#include "Common/Utils/SafeMemcpy.h"
#include "Common/Utils/ScopeExit.h"
#include "Common/Utils/StringUtils.h"
#include "Common/Utils/ToString.h"

namespace
{

// Runs `f`, expects an E, and returns its bare message and extra values.
template <class E, class F> std::pair<std::string, std::vector<std::string>> Refusal(F&& f)
{
    try
    {
        f();
    }
    catch (const E& e)
    {
        return {GetExceptionInnerWhat(e), GetExceptionWrapper(e).GetArguments()};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

struct ParseCase
{
    std::string text;
    DataSizeParser::Mode mode;
    uint64_t expected;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class DataSizeParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(DataSizeParseTest, Parses)
{
    EXPECT_EQ(DataSizeParser::ParseInternal(GetParam().text, GetParam().mode), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataSizeParseTest,
    ::testing::Values(ParseCase{"", DataSizeParser::Auto, 0}, ParseCase{"  ", DataSizeParser::Binary, 0},
                      ParseCase{"10", DataSizeParser::Auto, 10}, ParseCase{"7B", DataSizeParser::Auto, 7},
                      ParseCase{"7B", DataSizeParser::Binary, 7}, ParseCase{"7B", DataSizeParser::Decimal, 7},
                      ParseCase{"7 b", DataSizeParser::Auto, 7}, ParseCase{"10 KB", DataSizeParser::Auto, 10000},
                      ParseCase{"10 KB", DataSizeParser::Decimal, 10000},
                      ParseCase{"10 KB", DataSizeParser::Binary, 10240},
                      ParseCase{"10KiB", DataSizeParser::Auto, 10240},
                      ParseCase{"10kib", DataSizeParser::Binary, 10240}, ParseCase{"1KB", DataSizeParser::Binary, 1024},
                      ParseCase{" 3 m ", DataSizeParser::Auto, 3000000},
                      ParseCase{"15EiB", DataSizeParser::Auto, 15ull << 60},
                      ParseCase{"18446744073709551615", DataSizeParser::Auto, UINT64_MAX}),
    [](const auto& info) { return std::to_string(info.index); });

struct RefusalCase
{
    std::string text;
    DataSizeParser::Mode mode;
    std::string message;
    bool carriesInput;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class DataSizeRefusalTest : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(DataSizeRefusalTest, Refuses)
{
    const auto& c = GetParam();
    const auto [message, args] =
        Refusal<InvalidArgumentException>([&] { DataSizeParser::ParseInternal(c.text, c.mode); });
    EXPECT_EQ(message, c.message) << c.text;
    if (c.carriesInput)
    {
        EXPECT_EQ(args, std::vector<std::string>{c.text});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataSizeRefusalTest,
    ::testing::Values(
        RefusalCase{"1.5G", DataSizeParser::Auto, "DataSizeParser doesn't support input in double format", false},
        RefusalCase{"10 K B", DataSizeParser::Auto, "Invalid input: ", true},
        RefusalCase{"-5", DataSizeParser::Auto, "Invalid input: ", true},
        RefusalCase{"5\t", DataSizeParser::Auto, "Invalid input: ", true},
        RefusalCase{"5K5", DataSizeParser::Auto, "Invalid input: ", true},
        RefusalCase{"KB", DataSizeParser::Auto, "Invalid base: ", true},
        RefusalCase{"18446744073709551616", DataSizeParser::Auto, "Invalid base: ", true},
        RefusalCase{"2 MiB", DataSizeParser::Decimal, "Decimal parse requested but binary value was supplied: ", true},
        RefusalCase{"2 MBB", DataSizeParser::Auto, "Invalid suffix: ", true},
        RefusalCase{"2 MxB", DataSizeParser::Auto, "Invalid suffix: ", true},
        RefusalCase{"2 BK", DataSizeParser::Auto, "Invalid suffix: ", true},
        RefusalCase{"2 BiB", DataSizeParser::Auto, "Invalid suffix: ", true},
        RefusalCase{"2 MA", DataSizeParser::Auto, "Invalid suffix: ", true},
        RefusalCase{"2 KiBs", DataSizeParser::Auto, "Invalid suffix: ", true},
        RefusalCase{"2 X", DataSizeParser::Auto, "Invalid input", false},
        // Counts beyond 64 bits are refused instead of wrapping.
        RefusalCase{"3 YB", DataSizeParser::Auto, "Data size does not fit in 64 bits: ", true},
        RefusalCase{"16EiB", DataSizeParser::Auto, "Data size does not fit in 64 bits: ", true},
        RefusalCase{"1 ZB", DataSizeParser::Decimal, "Data size does not fit in 64 bits: ", true}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(DataSizeFormatterTest, ShortestExactText)
{
    EXPECT_EQ(DataSizeFormatter::Format(0u, DataSizeFormatter::Binary), "0B");
    EXPECT_EQ(DataSizeFormatter::Format(1048576u, DataSizeFormatter::Binary), "1MiB");
    EXPECT_EQ(DataSizeFormatter::Format(1536u, DataSizeFormatter::Binary), "1536B");
    EXPECT_EQ(DataSizeFormatter::Format(5000000ull, DataSizeFormatter::Decimal), "5MB");
    EXPECT_EQ(DataSizeFormatter::Format(1024u, DataSizeFormatter::Decimal), "1024B");
    EXPECT_EQ(DataSizeFormatter::Format(1000u, DataSizeFormatter::Decimal), "1KB");
    EXPECT_EQ(DataSizeFormatter::Format(uint64_t(1) << 60, DataSizeFormatter::Binary), "1EiB");
}

TEST(ExponentialBackOffTest, DelaysDoubleWithinRandomisedBands)
{
    ExponentialBackOff backOff(1000, 8000, 0);
    const std::vector<std::pair<int64_t, int64_t>> bands = {{500, 999},   {1000, 1999}, {2000, 3999},
                                                            {4000, 7999}, {4000, 7999}, {4000, 7999}};
    for (const auto& [low, high] : bands)
    {
        const int64_t delay = backOff.NextDelay();
        EXPECT_GE(delay, low);
        EXPECT_LE(delay, high);
    }
}

TEST(ExponentialBackOffTest, MaximumAttemptsThenMaximumDelay)
{
    ExponentialBackOff backOff(100, 5000, 2);
    EXPECT_LT(backOff.NextDelay(), 100);
    EXPECT_LT(backOff.NextDelay(), 200);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(backOff.NextDelay(), 5000);
}

TEST(ExponentialBackOffTest, TinyBaseHasNoRandomPartAndNoDivisionByZero)
{
    ExponentialBackOff backOff(1, 1, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(backOff.NextDelay(), 1);
}

TEST(ExponentialBackOffTest, RefusesBadDelays)
{
    EXPECT_EQ(Refusal<AssertionFailedException>([] { ExponentialBackOff(0, 10, 0); }).first,
              "Delays must be positive.");
    EXPECT_EQ(Refusal<AssertionFailedException>([] { ExponentialBackOff(5, -1, 0); }).first,
              "Delays must be positive.");
    EXPECT_EQ(Refusal<AssertionFailedException>([] { ExponentialBackOff(10, 5, 0); }).first,
              "Initial delay must not exceed max delay.");
}

TEST(ExponentialBackOffTest, SeparateInstancesDrawDifferentSequences)
{
    // Seeds come from the operating system: 20 back-offs agreeing on 4 delays each would be a broken seed.
    std::set<std::vector<int64_t>> sequences;
    for (int i = 0; i < 20; ++i)
    {
        ExponentialBackOff backOff(100000, 100000, 0);
        std::vector<int64_t> s;
        for (int j = 0; j < 4; ++j)
            s.push_back(backOff.NextDelay());
        sequences.insert(s);
    }
    EXPECT_GT(sequences.size(), 1u);
}

TEST(DeduplicatorTest, EvictsOldestAndDoesNotRefresh)
{
    Deduplicator d(2);
    EXPECT_TRUE(d.Insert("a"));
    EXPECT_TRUE(d.Insert("b"));
    EXPECT_FALSE(d.Insert("a")); // not refreshed: "a" stays the oldest
    EXPECT_TRUE(d.Insert("c"));
    EXPECT_FALSE(d.HasDuplicate("a"));
    EXPECT_TRUE(d.HasDuplicate("b"));
    EXPECT_TRUE(d.HasDuplicate("c"));
    EXPECT_TRUE(d.Insert("a"));

    Deduplicator none(0);
    EXPECT_TRUE(none.Insert("x"));
    EXPECT_TRUE(none.Insert("x"));
    EXPECT_FALSE(none.HasDuplicate("x"));
}

TEST(HostNameTest, IsTheSystemName)
{
    const std::string name = GetHostName();
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "unknown");
}

TEST(MaskAccessKeyTest, KeepsEndsByLength)
{
    EXPECT_EQ(MaskAccessKey(""), "");
    EXPECT_EQ(MaskAccessKey("abcde"), "*****");
    EXPECT_EQ(MaskAccessKey("abcdef"), "a****f");
    EXPECT_EQ(MaskAccessKey("abcdefgh"), "ab****gh");
    EXPECT_EQ(MaskAccessKey("abcdefghijk"), "ab*******jk");
    EXPECT_EQ(MaskAccessKey("abcdefghijkl"), "ab********kl");
    EXPECT_EQ(MaskAccessKey("AKIAABCDEFGHIJKLMNOP"), "AK****************OP");
}

TEST(NumericUtilsTest, DefinitelyGreaterThan)
{
    EXPECT_TRUE(DefinitelyGreaterThan(1.1, 1.0, 0.01));
    EXPECT_FALSE(DefinitelyGreaterThan(1.005, 1.0, 0.01));
    EXPECT_FALSE(DefinitelyGreaterThan(1.0, 1.1, 0.01));
    EXPECT_FALSE(DefinitelyGreaterThan(0.0, 0.0, 0.0));
}

TEST(NumericUtilsTest, HashCombineFixedVectors)
{
    struct Vector
    {
        uint64_t seed, value, expected;
    };
    const std::vector<Vector> vectors = {
        {0, 0, 0xa55db391e20904c2ull},
        {0, 1, 0x1ed1b5abbd8399b7ull},
        {1, 0, 0x1ed1b5abbd8399b7ull},
        {0x123456789abcdef0ull, 42, 0x6a14313f32dd8a20ull},
        {UINT64_MAX, UINT64_MAX, 0xbb7341d80d9f6d21ull},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(BoostHashCombineSizeT(v.seed, v.value), v.expected) << v.seed << " " << v.value;
    EXPECT_EQ(BoostHashCombineUint32(0xdeadbeefull, 0xffffffffu), 0xfc6f23256552768full);
}

TEST(LexicalConvertTest, UnsignedRules)
{
    struct Case
    {
        std::string text;
        bool ok32;
        uint32_t value32;
        bool ok64;
        uint64_t value64;
    };
    const std::vector<Case> cases = {
        {"0", true, 0, true, 0},
        {"+7", true, 7, true, 7},
        {"4294967295", true, UINT32_MAX, true, UINT32_MAX},
        {"4294967296", false, 0, true, 4294967296ull},
        {"18446744073709551615", false, 0, true, UINT64_MAX},
        {"18446744073709551616", false, 0, false, 0},
        {"-0", true, 0, true, 0},
        // A negative text is refused instead of wrapping to the type's maximum.
        {"-1", false, 0, false, 0},
        {"-42", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"+", false, 0, false, 0},
        {" 1", false, 0, false, 0},
        {"1 ", false, 0, false, 0},
        {"1a", false, 0, false, 0},
        {"++1", false, 0, false, 0},
    };
    for (const auto& c : cases)
    {
        uint32_t v32 = 99;
        uint64_t v64 = 99;
        EXPECT_EQ(TryLexicalConvertUint32(c.text, v32), c.ok32) << c.text;
        EXPECT_EQ(v32, c.ok32 ? c.value32 : 99u) << c.text;
        EXPECT_EQ(TryLexicalConvertUint64(c.text, v64), c.ok64) << c.text;
        EXPECT_EQ(v64, c.ok64 ? c.value64 : 99u) << c.text;
    }
}

TEST(StringUtilsTest, Split)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Split("a,b", ','), (V{"a", "b"}));
    EXPECT_EQ(Split(",", ','), (V{"", ""}));
    EXPECT_EQ(Split("", ','), V{});
    EXPECT_EQ(Split("a,,b,", ','), (V{"a", "", "b", ""}));
    V out{"x"};
    Split("y", ',', out);
    EXPECT_EQ(out, (V{"x", "y"}));
}

TEST(StringUtilsTest, TrimCaseAndHex)
{
    EXPECT_EQ(TrimCopy(" \t a b \n"), "a b");
    EXPECT_EQ(ToCamelCase("ObjectStore"), "objectStore");
    EXPECT_EQ(ToCamelCase(""), "");
    EXPECT_EQ(string2hex(std::string("\x00\x1f\xab", 3)), "001FAB");
    const std::string bytes("\x01\xfe\x10", 3);
    EXPECT_EQ(ToHexString(bytes), "01fe10");
    EXPECT_EQ(ToHexString(bytes, true, '-'), "01-FE-10");
    EXPECT_EQ(ToHexString(bytes.data(), bytes.size(), false, ':'), "01:fe:10");
    EXPECT_EQ(ToHexString(std::string()), "");
    EXPECT_EQ(to_string(42), "42");
}

TEST(SafeMemcpyTest, CopiesAndRefusesNull)
{
    char dst[4] = {};
    SafeMemcpy(dst, "abc", 4);
    EXPECT_STREQ(dst, "abc");
    SafeMemcpy(nullptr, nullptr, 0);
    EXPECT_EQ(Refusal<AssertionFailedException>([&] { SafeMemcpy(nullptr, "a", 1); }).first,
              "SafeMemcpy: Null pointer provided");
    EXPECT_EQ(Refusal<AssertionFailedException>([&] { SafeMemcpy(dst, nullptr, 1); }).first,
              "SafeMemcpy: Null pointer provided");
}

// The action runs once at the end of its scope on every way out; one that throws while the scope unwinds
// from another exception is dropped rather than ending the process.
TEST(ScopeExitTest, RunsOnceOnEveryWayOut)
{
    std::vector<std::string> ran;
    auto leave = [&](int how)
    {
        ScopeExit guard([&] { ran.push_back("guard"); });
        ScopeExit failing(
            [&]
            {
                ran.push_back("failing");
                throw std::runtime_error("action failed");
            });
        if (how == 1)
            throw std::logic_error("body failed");
        ran.push_back("body");
    };
    leave(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"body", "failing", "guard"}));
    ran.clear();
    EXPECT_THROW(leave(1), std::logic_error);
    EXPECT_EQ(ran, (std::vector<std::string>{"failing", "guard"}));
}

} // namespace
