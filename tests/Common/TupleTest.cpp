#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Common/Encoding/Utf8.h"
#include "Common/FileId/FileId.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Tuple/TupleElementIterator.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
std::string Hex(const ConstTuple& t)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < t.Size(); ++i)
    {
        if (i)
            out += ' ';
        out += digits[static_cast<unsigned char>(t.Data()[i]) >> 4];
        out += digits[static_cast<unsigned char>(t.Data()[i]) & 15];
    }
    return out;
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

const Uuid kUuid = ToUuid("00112233-4455-6677-8899-aabbccddeeff");
} // namespace

// ---- golden bytes ---------------------------------------------------------------------------------------

struct GoldenCase
{
    std::string name;
    Tuple tuple;
    std::string hex;
};

class TupleGoldenTest : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P(TupleGoldenTest, EncodesExactly)
{
    EXPECT_EQ(Hex(GetParam().tuple), GetParam().hex);
}

const std::string kMemBytes = Bytes({1, 2});
const Tuple kInner = Tuple::Make(1u);

INSTANTIATE_TEST_SUITE_P(
    Elements, TupleGoldenTest,
    ::testing::Values(
        GoldenCase{"ZeroTerminatedText", Tuple::Make("abc"), "01 04 00 61 62 63 00 00"},
        GoldenCase{"StdString", Tuple::Make(std::string("abc")), "01 03 00 61 62 63 00"},
        GoldenCase{"EmptyStdStringFixed", Tuple::Make(std::string()), "01 00 00 00"},
        GoldenCase{"EmptyStdStringAdaptive", Tuple::Make<Tuple::Adaptive>(std::string()), "0D 00 00"},
        GoldenCase{"EmptyZeroTerminatedText", Tuple::Make(""), "01 01 00 00 00"},
        GoldenCase{"StringAdaptive", Tuple::Make<Tuple::Adaptive>(std::string("ab")), "0D 02 61 62 00"},
        GoldenCase{"EmptyStringView", Tuple::Make(std::string_view("xyz", 0)), "01 00 00 00"},
        GoldenCase{"UInt8", Tuple::Make(uint8_t(5)), "02 05"},
        GoldenCase{"UInt32", Tuple::Make(uint32_t(0x01020304)), "03 04 03 02 01"},
        GoldenCase{"Bool", Tuple::Make(true, false), "03 01 00 00 00 03 00 00 00 00"},
        GoldenCase{"UInt64", Tuple::Make(uint64_t(0x0102030405060708ull)), "04 08 07 06 05 04 03 02 01"},
        GoldenCase{"Int64", Tuple::Make(int64_t(-2)), "04 FE FF FF FF FF FF FF FF"},
        GoldenCase{"Version", Tuple::Make(Version(7, 258)), "05 02 01 00 00 00 00 00 00 07 00 00 00"},
        GoldenCase{"FileId", Tuple::Make(FileId(Version(7, 258))), "05 02 01 00 00 00 00 00 00 07 00 00 00"},
        GoldenCase{"Uuid", Tuple::Make(kUuid), "06 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"},
        GoldenCase{
            "Markers",
            Tuple::Make(TupleElementAny, TupleElementMin, TupleElementMax, TupleElementEmpty, TupleElementAnySuffix),
            "09 0A 0B 0C FF"},
        GoldenCase{"InvalidWritesNothing", Tuple::Make(uint8_t(1), TupleElement(), uint8_t(2)), "02 01 02 02"},
        GoldenCase{"SubTupleFixed", Tuple::Make(kInner), "07 05 00 03 01 00 00 00"},
        GoldenCase{"SubTupleAdaptive", Tuple::Make<Tuple::Adaptive>(kInner), "0F 05 03 01 00 00 00"},
        GoldenCase{"MemRangeFixed", Tuple::Make(MemRange(kMemBytes.data(), 2)), "08 02 00 01 02"},
        GoldenCase{"MemRangeAdaptive", Tuple::Make<Tuple::Adaptive>(MemRange(kMemBytes.data(), 2)), "11 02 01 02"},
        GoldenCase{"EmptyMemRangeFixed", Tuple::Make(MemRange()), "08 00 00"},
        GoldenCase{"EmptyMemRangeAdaptive", Tuple::Make<Tuple::Adaptive>(MemRange()), "11 00"}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

TEST(TupleEncodingTest, WidthsBySize)
{
    struct SizeCase
    {
        size_t length;
        size_t fixedSize;
        size_t adaptiveSize;
        int adaptiveTag;
    };
    for (const SizeCase& c : std::vector<SizeCase>{{200, 204, 203, 13},
                                                   {255, 259, 258, 13},
                                                   {256, 260, 260, 1},
                                                   {300, 304, 304, 1},
                                                   {65535, 65539, 65539, 1},
                                                   {70000, 0, 70006, 14}})
    {
        const std::string text(c.length, 'x');
        const Tuple adaptive = Tuple::Make<Tuple::Adaptive>(text);
        EXPECT_EQ(adaptive.Size(), c.adaptiveSize) << c.length;
        EXPECT_EQ(static_cast<uint8_t>(adaptive.Data()[0]), c.adaptiveTag) << c.length;
        EXPECT_EQ(adaptive.Get(0).TextAsString(), text);
        if (c.fixedSize)
        {
            const Tuple fixed = Tuple::Make(text);
            EXPECT_EQ(fixed.Size(), c.fixedSize) << c.length;
            EXPECT_EQ(fixed.Get(0).TextAsString(), text);
        }
    }

    const std::string bytes(300, '\xAB');
    EXPECT_EQ(static_cast<uint8_t>(Tuple::Make<Tuple::Adaptive>(MemRange(bytes.data(), 300)).Data()[0]), 8);
    const std::string big(65536, 'b');
    const Tuple bigTuple{ConstTuple(big)};
    const Tuple nested = Tuple::Make<Tuple::Adaptive>(bigTuple);
    EXPECT_EQ(static_cast<uint8_t>(nested.Data()[0]), 16);
    EXPECT_EQ(nested.Size(), 65536u + 5);
    EXPECT_EQ(static_cast<uint8_t>(Tuple::Make<Tuple::Adaptive>(MemRange(big.data(), 65536)).Data()[0]), 18);
}

TEST(TupleEncodingTest, FixedModeRefusesOverlongElementsInsteadOfCuttingThem)
{
    // Cutting would make keys that differ only after byte 65535 encode to the same bytes.
    const std::string a(70000, 'a');
    std::string b = a;
    b.back() = 'b';
    EXPECT_EQ(ThrownMessage([&] { Tuple::Make(a); }), "Trying to serialize too long element in a fixed-size tuple");
    EXPECT_THROW(Tuple::Make(b), InvalidArgumentException);
    EXPECT_THROW(Tuple::Make(MemRange(a.data(), 65536)), InvalidArgumentException);
    EXPECT_NO_THROW(Tuple::Make(MemRange(a.data(), 65535)));

    const std::string big(65536, 'b');
    const Tuple bigTuple{ConstTuple(big)};
    EXPECT_EQ(ThrownMessage([&] { Tuple::Make(bigTuple); }),
              "Trying to create fixed-size tuple with too large sub-tuple element");

    // A refusal leaves the tuple as it was.
    Tuple t = Tuple::Make(1u);
    const std::string before = t.ToString();
    EXPECT_THROW(t.Put(a), InvalidArgumentException);
    EXPECT_THROW(t.Set(0, a), InvalidArgumentException);
    EXPECT_THROW(t.Set(5, a), InvalidArgumentException);
    EXPECT_EQ(t.ToString(), before);
    EXPECT_NO_THROW(t.PutAdaptive(a));
    EXPECT_EQ(t.Get(1).TextAsString(), a);
}

TEST(TupleEncodingTest, TextDataLengths)
{
    EXPECT_EQ(TupleElement::Data("abc").length, 4u);
    EXPECT_EQ(TupleElement::Data(std::string("abc")).length, 3u);
    EXPECT_EQ(TupleElement::Data(std::string_view("abcdef", 2)).length, 2u);
    // Both forms of abc compare equal: text comparison stops at the first 0 byte.
    EXPECT_EQ(Tuple::Make("abc").Compare(Tuple::Make(std::string("abc"))), 0);
    const std::string withZero = Bytes({'a', 'b', 0, 'c'});
    EXPECT_EQ(Tuple::Make(withZero).Compare(Tuple::Make(std::string("ab"))), 0);
    EXPECT_EQ(Tuple::Make(withZero).Get(0).TextAsString(), withZero);
}

// ---- decoding and walking -------------------------------------------------------------------------------

TEST(TupleDecodingTest, RoundTripsEveryKind)
{
    const std::string mem = Bytes({0, 1, 0xFF});
    const Tuple inner = Tuple::Make(2u, "x");
    for (auto mode : {Tuple::Fixed, Tuple::Adaptive})
    {
        Tuple t;
        auto put = [&](const TupleElement& e) { mode == Tuple::Fixed ? t.Put(e) : t.PutAdaptive(e); };
        put(uint8_t(200));
        put(uint32_t(70000));
        put(uint64_t(1) << 40);
        put(Version(9, 99));
        put(kUuid);
        put(std::string("text"));
        put(inner);
        put(MemRange(mem.data(), mem.size()));
        put(TupleElementAny);
        put(TupleElementMin);
        put(TupleElementMax);
        put(TupleElementEmpty);
        put(TupleElementAnySuffix);
        ASSERT_EQ(t.ElementCount(), 13u);
        EXPECT_EQ(t.Get(0).ScalarAsUint64(), 200u);
        EXPECT_EQ(t.Get(0).GetType(), TupleElementType::UInt8);
        EXPECT_EQ(t.Get(1).ScalarAsUint64(), 70000u);
        EXPECT_EQ(t.Get(2).ScalarAsUint64(), uint64_t(1) << 40);
        EXPECT_EQ(t.Get(3).AsVersion(), Version(9, 99));
        EXPECT_EQ(FileId::FromTupleElement(t.Get(3)), FileId(Version(9, 99)));
        EXPECT_EQ(t.Get(4).AsUuid(), kUuid);
        EXPECT_EQ(t.Get(5).TextAsString(), "text");
        EXPECT_EQ(t.Get(6).AsTuple().Compare(inner), 0);
        EXPECT_TRUE(t.Get(6).AsTuple().BytesEqual(inner));
        EXPECT_EQ(t.Get(7).TextAsString(), mem);
        EXPECT_EQ(t.Get(8).GetType(), TupleElementType::Any);
        EXPECT_EQ(t.Get(9).GetType(), TupleElementType::Min);
        EXPECT_EQ(t.Get(10).GetType(), TupleElementType::Max);
        EXPECT_EQ(t.Get(11).GetType(), TupleElementType::Empty);
        EXPECT_EQ(t.Get(12).GetType(), TupleElementType::AnySuffix);

        TupleElementIterator it(t);
        size_t seen = 0;
        for (; it.IsValid(); ++it)
            ++seen;
        EXPECT_EQ(seen, 13u);
        EXPECT_THAT(ThrownMessage([&] { it.Get(); }),
                    ::testing::StartsWith("TupleElementIterator past last element on key: (200, 70000, "));
    }
}

TEST(TupleDecodingTest, SizeZeroEndsTheWalk)
{
    for (int tag : {0, 20, 254})
    {
        const std::string bytes = Bytes({2, 1, tag, 2, 7});
        const ConstTuple t(bytes);
        EXPECT_EQ(t.ElementCount(), 2u) << tag;
        EXPECT_EQ(t.Get(1).GetType(), TupleElementType::Invalid);
        EXPECT_THROW(t.Get(2), std::out_of_range);
        EXPECT_EQ(t.ToPrettyString(), "(1, __invalid__)");
    }
    const std::string zero = Bytes({0, 2, 1});
    EXPECT_EQ(ConstTuple(zero).ElementCount(), 1u);
    EXPECT_EQ(ConstTuple(zero).Get(0).GetType(), TupleElementType::Invalid);
}

TEST(TupleDecodingTest, StoredLengthZeroRunsToTheTerminator)
{
    const std::string bytes = Bytes({1, 0, 0, 'a', 'b', 0, 2, 9});
    const ConstTuple t(bytes);
    EXPECT_EQ(t.ElementCount(), 2u);
    EXPECT_EQ(t.Get(1).ScalarAsUint64(), 9u);
    EXPECT_EQ(t.Compare(Tuple::Make(std::string("ab"), uint8_t(9))), 0);
}

TEST(TupleDecodingTest, AccessorsRefuseWrongKinds)
{
    const Tuple t = Tuple::Make(7u, std::string("s"), MemRange());
    EXPECT_EQ(ThrownMessage([&] { t.Get(0).TextAsString(); }), "TupleElement is not a string or mem-range type");
    EXPECT_EQ(ThrownMessage([&] { t.Get(1).ScalarAsUint64(); }), "TupleElement is not scalar type");
    EXPECT_EQ(t.Get(2).AsMemRange().Data(), nullptr);
    EXPECT_EQ(t.Get(2).AsMemRange().Size(), 0u);
}

// ---- malformed bytes ------------------------------------------------------------------------------------

TEST(TupleMalformedTest, EveryReaderRefusesElementsThatOverrunTheTuple)
{
    const std::vector<std::string> malformed = {
        Bytes({3, 1, 2}),                            // UInt32 cut short
        Bytes({4, 1, 2, 3, 4, 5, 6, 7}),             // UInt64 cut short
        Bytes({5, 1, 2, 3}),                         // Version cut short
        Bytes({6, 1}),                               // Uuid cut short
        Bytes({1, 10, 0, 'a', 0}),                   // String claims 10 bytes
        Bytes({1, 0, 0, 'a', 'b'}),                  // length 0 and no terminator
        Bytes({1, 5}),                               // length field itself cut short
        Bytes({13, 200, 'a', 0}),                    // String8 claims 200
        Bytes({14, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}), // String32 claims 4 GiB
        Bytes({7, 0xFF, 0xFF, 2, 1}),                // sub-tuple claims 65535
        Bytes({15, 3, 2}),                           // Tuple8 claims 3
        Bytes({16, 9, 0, 0}),                        // Tuple32 length field cut short
        Bytes({8, 4, 0, 1}),                         // MemRange claims 4
        Bytes({17, 1}),                              // MemRange8 claims 1, has 0
        Bytes({18, 0, 0, 0, 1}),                     // MemRange32 claims 16 MiB
        Bytes({2, 1, 3, 1}),                         // valid element then a cut one
    };
    const Tuple good = Tuple::Make(uint8_t(1));
    for (const std::string& bytes : malformed)
    {
        const ConstTuple t(bytes);
        const std::string hex = Hex(t);
        EXPECT_THROW(t.ElementCount(), KeyValueParseException) << hex;
        EXPECT_THROW(t.ToPrettyString(), KeyValueParseException) << hex;
        EXPECT_THROW(
            {
                for (size_t i = 0; i < 4; ++i)
                    t.Get(i);
            },
            std::exception)
            << hex;
        EXPECT_THROW(t.Compare(t), KeyValueParseException) << hex;
        EXPECT_THROW(t.SubTuple(0, 3), std::exception) << hex;
        EXPECT_THROW(
            {
                for (TupleElementIterator it(t); it.IsValid(); ++it)
                    it.Get();
            },
            KeyValueParseException)
            << hex;
    }
    EXPECT_THAT(ThrownMessage(
                    [] {
                        ConstTuple(Bytes({3, 1, 2})).ElementCount();
                    }),
                ::testing::StartsWith("Malformed tuple element"));
}

TEST(TupleMalformedTest, SharedPrefixDoesNotHideATruncatedElement)
{
    // Both sides agree up to a difference inside an element that runs past the end of one of them.
    const Tuple good = Tuple::Make(1u, std::string("abcdef"));
    std::string cut = good.ToString();
    cut.resize(cut.size() - 2);
    cut[cut.size() - 1] = 'x';
    EXPECT_THROW(good.Compare(ConstTuple(cut)), KeyValueParseException);
    EXPECT_THROW(ConstTuple(cut).Compare(good), KeyValueParseException);

    const Tuple uuid = Tuple::Make(1u, kUuid);
    std::string shortUuid = uuid.ToString();
    shortUuid.resize(shortUuid.size() - 3);
    shortUuid.back() = 0;
    EXPECT_THROW(uuid.Compare(ConstTuple(shortUuid)), KeyValueParseException);
}

TEST(TupleMalformedTest, MalformedSubTupleIsFoundWhenItIsRead)
{
    // The outer element is well formed; the bytes inside it are not.
    const std::string inner = Bytes({3, 1});
    const Tuple outer = Tuple::Make(ConstTuple(inner));
    EXPECT_EQ(outer.ElementCount(), 1u);
    EXPECT_THROW(outer.Compare(outer), KeyValueParseException);
    EXPECT_THROW(outer.ToPrettyString(), KeyValueParseException);
    EXPECT_THROW(outer.Get(0).AsTuple().ElementCount(), KeyValueParseException);
}

TEST(TupleMalformedTest, DeepNestingIsRefusedNotFollowedOffTheStack)
{
    Tuple t = Tuple::Make(1u);
    for (int i = 0; i < 300; ++i)
        t = Tuple::Make<Tuple::Adaptive>(t);
    EXPECT_THROW(t.Compare(t), KeyValueParseException);
    EXPECT_THROW(t.ToPrettyString(), KeyValueParseException);

    Tuple shallow = Tuple::Make(1u);
    for (int i = 0; i < 20; ++i)
        shallow = Tuple::Make<Tuple::Adaptive>(shallow);
    EXPECT_EQ(shallow.Compare(shallow), 0);
}

// ---- order ----------------------------------------------------------------------------------------------

struct OrderCase
{
    const char* name;
    Tuple lhs;
    Tuple rhs;
    int expected;
    bool caseSensitive = true;
};

TEST(TupleOrderTest, TableOfCasesAcrossKindsAndWidths)
{
    const std::string b0102 = Bytes({1, 2});
    const std::string b010200 = Bytes({1, 2, 0});
    const std::string b0103 = Bytes({1, 3});
    const std::string b0102FF = Bytes({1, 2, 0xFF});
    const MemRange m0102(b0102.data(), 2), m010200(b010200.data(), 3), m0103(b0103.data(), 2),
        m0102FF(b0102FF.data(), 3);
    const Uuid low = ToUuid("00000000-0000-0000-0000-000000000001");
    const Uuid high = ToUuid("ff000000-0000-0000-0000-000000000000");
    const std::string ab0c = Bytes({'a', 'b', 0, 'c'});
    const std::string ab0x = Bytes({'a', 'b', 0, 'x'});
    const std::string ab0y = Bytes({'a', 'b', 0, 'y'});
    const std::string zeroByte(1, '\0');
    const ConstTuple invalid(zeroByte);
    using T = Tuple;
    const std::vector<OrderCase> cases = {
        // numbers compare by value across widths
        {"u8=u32", T::Make(uint8_t(5)), T::Make(uint32_t(5)), 0},
        {"u32=u64", T::Make(uint32_t(5)), T::Make(uint64_t(5)), 0},
        {"u8=u64", T::Make(uint8_t(5)), T::Make(uint64_t(5)), 0},
        {"u32<u64", T::Make(uint32_t(7)), T::Make(uint64_t(1) << 40), -1},
        {"u64>u8", T::Make(uint64_t(256)), T::Make(uint8_t(255)), 1},
        {"u8<u32", T::Make(uint8_t(255)), T::Make(uint32_t(256)), -1},
        {"bool<u32", T::Make(true), T::Make(uint32_t(2)), -1},
        {"int64 as unsigned", T::Make(int64_t(-1)), T::Make(uint64_t(5)), 1},
        // kinds
        {"invalid<min", T(invalid), T::Make(TupleElementMin), -1},
        {"invalid=invalid", T(invalid), T(invalid), 0},
        {"invalid<number", T(invalid), T::Make(uint8_t(0)), -1},
        {"min<empty", T::Make(TupleElementMin), T::Make(TupleElementEmpty), -1},
        {"empty<number", T::Make(TupleElementEmpty), T::Make(uint8_t(0)), -1},
        {"number<uuid", T::Make(~uint64_t(0)), T::Make(low), -1},
        {"uuid<string", T::Make(high), T::Make(std::string()), -1},
        {"string<tuple", T::Make(std::string("zzz")), T::Make(T()), -1},
        {"tuple<memrange", T::Make(T::Make(~uint64_t(0))), T::Make(MemRange()), -1},
        {"memrange<version", T::Make(m0102FF), T::Make(Version(0, 0)), -1},
        {"version<max", T::Make(Version(~0u, ~0ull)), T::Make(TupleElementMax), -1},
        {"string8<string", T::Make<T::Adaptive>(std::string("b")), T::Make(std::string("a")), 1},
        {"string32=string", T::Make<T::Adaptive>(std::string(70000, 'a')), T::Make(std::string(60000, 'a')), 1},
        {"tuple8=tuple", T::Make<T::Adaptive>(T::Make(1u)), T::Make(T::Make(uint8_t(1))), 0},
        {"memrange8<memrange", T::Make<T::Adaptive>(m0102), T::Make(m010200), -1},
        // markers
        {"any=max", T::Make(TupleElementAny), T::Make(TupleElementMax), 0},
        {"any=invalid", T::Make(TupleElementAny), T(invalid), 0},
        {"any=string", T::Make(std::string("x")), T::Make(TupleElementAny), 0},
        {"any matches and walk goes on", T::Make(TupleElementAny, 2u), T::Make(1u, 3u), -1},
        {"max=max", T::Make(TupleElementMax), T::Make(TupleElementMax), 0},
        {"min=min", T::Make(TupleElementMin), T::Make(TupleElementMin), 0},
        // values within a kind
        {"versions by node first", T::Make(Version(1, 100)), T::Make(Version(2, 0)), -1},
        {"versions by counter", T::Make(Version(2, 5)), T::Make(Version(2, 4)), 1},
        {"uuid bytes", T::Make(low), T::Make(high), -1},
        {"text stops at 0", T::Make(ab0c), T::Make(std::string("ab")), 0},
        {"text bytes unsigned", T::Make(std::string("\xC3")), T::Make(std::string("z")), 1},
        {"text prefix first", T::Make(std::string("ab")), T::Make(std::string("abc")), -1},
        {"case sensitive", T::Make(std::string("ABC")), T::Make(std::string("abc")), -1},
        {"case insensitive", T::Make(std::string("ABC")), T::Make(std::string("abc")), 0, false},
        {"case insensitive order", T::Make(std::string("abd")), T::Make(std::string("ABC")), 1, false},
        {"case insensitive unicode",
         T::Make(std::string("\xC3\x84"
                             "bc")),
         T::Make(std::string("\xC3\xA4"
                             "BC")),
         0, false},
        {"case insensitive unicode order", T::Make(std::string("x\xC3\xA4")), T::Make(std::string("X\xC3\xA5")), -1,
         false},
        {"bytes shorter first", T::Make(m0102), T::Make(m010200), -1},
        {"bytes by content", T::Make(m0103), T::Make(m0102FF), 1},
        {"sub-tuple prefix first", T::Make(T::Make(1u)), T::Make(T::Make(1u, 0u)), -1},
        // a shared byte prefix decides nothing by itself
        {"zero before the difference", T::Make(ab0x, 1u), T::Make(ab0y, 2u), -1},
        {"zero before the difference, reversed", T::Make(ab0x, 2u), T::Make(ab0y, 1u), 1},
        {"same-length texts", T::Make(uint8_t(1), std::string("name-a")), T::Make(uint8_t(1), std::string("name-b")),
         -1},
        {"texts of different lengths", T::Make(uint8_t(1), std::string("name")),
         T::Make(uint8_t(1), std::string("name-b")), -1},
        {"same-length bytes", T::Make(2u, m0102), T::Make(2u, m0103), -1},
        {"uuid last byte", T::Make(2u, low), T::Make(2u, ToUuid("00000000-0000-0000-0000-000000000002")), -1},
        {"numbers after a shared prefix", T::Make(uint32_t(0x100)), T::Make(uint32_t(0x0FF)), 1},
        {"case-insensitive after a shared prefix", T::Make(std::string("abcD")), T::Make(std::string("abcd")), 0,
         false},
        // tuples
        {"empty<nonempty", T(), T::Make(TupleElementMin), -1},
        {"empty=empty", T(), T(), 0},
        {"prefix first", T::Make(1u, 2u), T::Make(1u, 2u, 0u), -1},
        {"later element decides", T::Make(1u, 3u), T::Make(1u, 2u, 99u), 1},
    };
    for (const OrderCase& c : cases)
    {
        EXPECT_EQ(Sign(c.lhs.Compare(c.rhs, c.caseSensitive)), c.expected) << c.name;
        EXPECT_EQ(Sign(c.rhs.Compare(c.lhs, c.caseSensitive)), -c.expected) << c.name << " (mirrored)";
    }
}

// Two texts of one declared length that first differ at `diff` decide by that byte only when neither has
// ended before it (texts end at their first 0 byte, which may lie inside the declared length). The texts sit
// at several offsets and the 0 bytes at several distances before and after the difference, so that every
// way of looking for a 0 byte before the difference is taken; the element after the text decides the other
// way round from the differing bytes.
TEST(TupleOrderTest, TextsDecideByTheirFirstDifferenceOnlyBeforeTheyEnd)
{
    struct TextCase
    {
        size_t diff;                // offset of the first difference in the texts
        std::vector<size_t> zeros;  // offsets of 0 bytes in both texts (before or after the difference)
        bool lhsEndsAtDiff = false; // the left text has its 0 byte at the difference
        int expected;
    };
    // Left: 'x' at the difference, the element after it 2; right: 'y' there and 1.
    const std::vector<TextCase> cases = {
        {0, {}, false, -1},   {5, {}, false, -1},   {15, {}, false, -1}, {16, {}, false, -1}, {17, {}, false, -1},
        {31, {}, false, -1},  {33, {}, false, -1},  {45, {}, false, -1}, {5, {6}, false, -1}, {20, {21, 30}, false, -1},
        {3, {2}, false, 1},   {12, {11}, false, 1}, {25, {4}, false, 1}, {30, {8}, false, 1}, {40, {3}, false, 1},
        {45, {44}, false, 1}, {5, {0}, false, 1},   {20, {0}, false, 1}, {40, {0}, false, 1}, {17, {16}, false, 1},
        {6, {}, true, -1},    {33, {}, true, -1},
    };
    const std::vector<Tuple> prefixes = {Tuple(), Tuple::Make(uint8_t(7)), Tuple::Make(uint8_t(7), 0x12345678u, kUuid),
                                         Tuple::Make(std::string(40, 'p'))};
    for (const Tuple& prefix : prefixes)
        for (const TextCase& c : cases)
        {
            std::string left(50, 'a');
            for (size_t z : c.zeros)
                left[z] = '\0';
            std::string right = left;
            left[c.diff] = c.lhsEndsAtDiff ? '\0' : 'x';
            right[c.diff] = 'y';
            Tuple lhs = prefix;
            lhs.Put(TupleElement(left));
            lhs.Put(TupleElement(2u));
            Tuple rhs = prefix;
            rhs.Put(TupleElement(right));
            rhs.Put(TupleElement(1u));
            const std::string name = Hex(lhs) + " vs " + Hex(rhs);
            EXPECT_EQ(Sign(lhs.Compare(rhs)), c.expected) << name;
            EXPECT_EQ(Sign(rhs.Compare(lhs)), -c.expected) << name << " (mirrored)";
            EXPECT_EQ(Sign(lhs.Compare(rhs, false)), c.expected) << name << " (case-insensitive)";
        }
}

// Texts stored with length 0 run to their first 0 byte; the shared prefix must not decide past it.
TEST(TupleOrderTest, TextsWithoutStoredLengthRunToTheirTerminator)
{
    const std::string abc = Bytes({1, 0, 0, 'a', 'b', 'c', 0, 3, 2, 0, 0, 0});
    const std::string abd = Bytes({1, 0, 0, 'a', 'b', 'd', 0, 3, 1, 0, 0, 0});
    const std::string ab2 = Bytes({1, 0, 0, 'a', 'b', 0, 3, 2, 0, 0, 0});
    const std::string ab1 = Bytes({1, 0, 0, 'a', 'b', 0, 3, 1, 0, 0, 0});
    EXPECT_EQ(Sign(ConstTuple(abc).Compare(ConstTuple(abd))), -1);
    EXPECT_EQ(Sign(ConstTuple(abd).Compare(ConstTuple(abc))), 1);
    EXPECT_EQ(Sign(ConstTuple(ab2).Compare(ConstTuple(ab1))), 1);
    EXPECT_EQ(Sign(ConstTuple(ab1).Compare(ConstTuple(ab2))), -1);
    EXPECT_EQ(Sign(ConstTuple(ab1).Compare(Tuple::Make(std::string("ab"), 1u))), 0);
}

TEST(TupleOrderTest, MatrixIsAntisymmetric)
{
    for (int l = 0; l < 19; ++l)
        for (int r = 0; r < 19; ++r)
        {
            const int code = ComparisonMatrix[l][r];
            const int mirror = ComparisonMatrix[r][l];
            if (code >= -1 && code <= 1)
                EXPECT_EQ(code, -mirror) << l << "," << r;
            else if (code >= 4 && code <= 12)
                EXPECT_TRUE(mirror >= 4 && mirror <= 12) << l << "," << r;
            else
                EXPECT_EQ(code, mirror) << l << "," << r;
        }
    // Number codes name the widths read, left first: u32 with u8 is 5.
    EXPECT_EQ(ComparisonMatrix[3][2], 5);
    EXPECT_EQ(ComparisonMatrix[2][4], 10);
}

TEST(TupleOrderTest, UncomparableTagsThrow)
{
    const Tuple suffix = Tuple::Make(TupleElementAnySuffix);
    EXPECT_EQ(ThrownMessage([&] { suffix.Compare(Tuple::Make(1u)); }), "Invalid key element type");
    EXPECT_EQ(ThrownMessage([&] { Tuple::Make(1u).Compare(suffix); }), "Invalid key element type");
    EXPECT_THROW(suffix.Compare(suffix), InvalidArgumentException);
    const std::string unknown = Bytes({20});
    EXPECT_THROW(ConstTuple(unknown).Compare(Tuple::Make(1u)), InvalidArgumentException);
}

// ---- property: random tuples against a model of the order ----------------------------------------------

namespace
{
struct Model
{
    enum Kind
    {
        Min,
        Empty,
        Number,
        UuidKind,
        Text,
        Sub,
        Bytes,
        VersionKind,
        Max
    };
    Kind kind;
    uint64_t number = 0;
    int width = 0; // 0 u8, 1 u32, 2 u64
    std::string bytes;
    std::vector<Model> sub;
    Version version;
    Uuid uuid{};
};

int Cmp(uint64_t a, uint64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareModels(const std::vector<Model>& l, const std::vector<Model>& r, bool caseSensitive);

int CompareModel(const Model& l, const Model& r, bool caseSensitive)
{
    if (l.kind != r.kind)
        return l.kind < r.kind ? -1 : 1;
    switch (l.kind)
    {
    case Model::Number:
        return Cmp(l.number, r.number);
    case Model::UuidKind:
        return Sign(std::memcmp(l.uuid.data, r.uuid.data, 16));
    case Model::Text:
        // Case-insensitive: the whole texts through the Unicode-aware comparison, which the tuple order's
        // ASCII fast path must agree with (also on the invalid UTF-8 the alphabet produces).
        return caseSensitive ? Sign(l.bytes.compare(r.bytes)) : Sign(Utf8Icompare(l.bytes, r.bytes));
    case Model::Bytes:
        return Sign(l.bytes.compare(r.bytes)); // std::string compares as unsigned char
    case Model::Sub:
        return CompareModels(l.sub, r.sub, caseSensitive);
    case Model::VersionKind:
        return l.version.GetNodeId() != r.version.GetNodeId() ? Cmp(l.version.GetNodeId(), r.version.GetNodeId())
                                                              : Cmp(l.version.GetValue(), r.version.GetValue());
    default:
        return 0;
    }
}

int CompareModels(const std::vector<Model>& l, const std::vector<Model>& r, bool caseSensitive)
{
    for (size_t i = 0; i < l.size() && i < r.size(); ++i)
        if (const int c = CompareModel(l[i], r[i], caseSensitive))
            return c;
    return Cmp(l.size(), r.size());
}

class Generator
{
public:
    explicit Generator(uint32_t seed) : m_rng(seed) {}

    std::vector<Model> Tuple(int depth)
    {
        std::vector<Model> elements(Pick(5));
        for (Model& m : elements)
            m = Element(depth);
        return elements;
    }

    ::Tuple Encode(const std::vector<Model>& models)
    {
        ::Tuple t;
        for (const Model& m : models)
        {
            const bool adaptive = Pick(2) == 1;
            const TupleElement e = ToElement(m);
            if (m.kind == Model::Sub)
            {
                const ::Tuple sub = Encode(m.sub);
                adaptive ? t.PutAdaptive(sub) : t.Put(sub);
            }
            else
                adaptive ? t.PutAdaptive(e) : t.Put(e);
        }
        return t;
    }

private:
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_rng); }

    Model Element(int depth)
    {
        Model m;
        m.kind = static_cast<Model::Kind>(Pick(9));
        if (m.kind == Model::Sub && depth >= 2)
            m.kind = Model::Text;
        static const uint64_t numbers[] = {0, 1, 5, 255, 256, 70000, 1ull << 32, 1ull << 40, ~0ull};
        switch (m.kind)
        {
        case Model::Number:
        {
            m.number = numbers[Pick(9)];
            m.width = m.number <= 0xFF ? static_cast<int>(Pick(3))
                                       : (m.number <= 0xFFFFFFFFull ? 1 + static_cast<int>(Pick(2)) : 2);
            break;
        }
        case Model::UuidKind:
            for (auto& b : m.uuid.data)
                b = static_cast<uint8_t>(Pick(3) * 0x7F);
            break;
        case Model::Text:
        {
            static const char alphabet[] = "abAB\x01z\xC3\xA4\x84";
            const size_t n = Pick(4) == 0 ? 300 + Pick(10) : Pick(5);
            for (size_t i = 0; i < n; ++i)
                m.bytes += alphabet[Pick(sizeof(alphabet) - 1)];
            break;
        }
        case Model::Bytes:
        {
            const size_t n = Pick(5);
            for (size_t i = 0; i < n; ++i)
                m.bytes += static_cast<char>(Pick(3) * 0x7F);
            break;
        }
        case Model::Sub:
            m.sub = Tuple(depth + 1);
            break;
        case Model::VersionKind:
            m.version = Version(static_cast<uint32_t>(Pick(3)), Pick(3));
            break;
        default:
            break;
        }
        return m;
    }

    TupleElement ToElement(const Model& m)
    {
        switch (m.kind)
        {
        case Model::Min:
            return TupleElementMin;
        case Model::Empty:
            return TupleElementEmpty;
        case Model::Max:
            return TupleElementMax;
        case Model::Number:
            return m.width == 0
                       ? TupleElement(static_cast<uint8_t>(m.number))
                       : (m.width == 1 ? TupleElement(static_cast<uint32_t>(m.number)) : TupleElement(m.number));
        case Model::UuidKind:
            return m.uuid;
        case Model::Text:
            return TupleElement(m.bytes);
        case Model::Bytes:
            return MemRange(m.bytes.data(), m.bytes.size());
        case Model::VersionKind:
            return m.version;
        default:
            return TupleElement();
        }
    }

    std::mt19937 m_rng;
};

void ExpectDecodesTo(const ConstTuple& t, const std::vector<Model>& models)
{
    ASSERT_EQ(t.ElementCount(), models.size()) << t;
    for (size_t i = 0; i < models.size(); ++i)
    {
        const TupleElement e = t.Get(i);
        const Model& m = models[i];
        switch (m.kind)
        {
        case Model::Number:
            EXPECT_EQ(e.ScalarAsUint64(), m.number);
            break;
        case Model::Text:
        case Model::Bytes:
            EXPECT_EQ(e.TextAsString(), m.bytes);
            break;
        case Model::Sub:
            ExpectDecodesTo(e.AsTuple(), m.sub);
            break;
        case Model::VersionKind:
            EXPECT_EQ(e.AsVersion(), m.version);
            break;
        case Model::UuidKind:
            EXPECT_EQ(e.AsUuid(), m.uuid);
            break;
        default:
            break;
        }
    }
}
} // namespace

TEST(TuplePropertyTest, EncodeDecodeAndCompareAgreeWithTheModel)
{
    Generator gen(20261216);
    std::vector<std::vector<Model>> models;
    std::vector<Tuple> tuples;
    for (int i = 0; i < 400; ++i)
    {
        models.push_back(gen.Tuple(0));
        tuples.push_back(gen.Encode(models.back()));
        ExpectDecodesTo(tuples.back(), models.back());
    }
    for (bool caseSensitive : {true, false})
        for (size_t i = 0; i < tuples.size(); ++i)
            for (size_t j = i; j < tuples.size(); j += 3)
            {
                const int expected = CompareModels(models[i], models[j], caseSensitive);
                ASSERT_EQ(Sign(tuples[i].Compare(tuples[j], caseSensitive)), expected)
                    << tuples[i] << " vs " << tuples[j] << " case " << caseSensitive;
                ASSERT_EQ(Sign(tuples[j].Compare(tuples[i], caseSensitive)), -expected);
            }
}

// ---- tuple containers -----------------------------------------------------------------------------------

TEST(TupleTest, EmptyTuple)
{
    const Tuple empty;
    EXPECT_EQ(empty.ElementCount(), 0u);
    EXPECT_EQ(empty.ToPrettyString(), "()");
    EXPECT_EQ(empty.Compare(Tuple::Make(TupleElementMin)), -1);
    EXPECT_EQ(Tuple::Make(TupleElement()).Size(), 0u);
    EXPECT_EQ(ThrownMessage([&] { empty.Get(0); }), "elementIndex too big");
    EXPECT_EQ(empty.SubTuple(0).Size(), 0u);
    EXPECT_EQ(ThrownMessage([&] { empty.SubTuple(1); }), "ConstTuple::Subtuple 'pos' param out of range");
}

TEST(TupleTest, GetPastTheEndReportsCountAndBytes)
{
    const Tuple t = Tuple::Make(uint8_t(0xAB), uint8_t(1));
    try
    {
        t.Get(2);
        FAIL();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_EQ(GetExceptionWrapper(e).GetArguments(),
                  (std::vector<std::string>{"2", "elementCount:", "2", "hexRepr:", "02AB0201"}));
    }
}

TEST(TupleTest, SubTuples)
{
    const Tuple t = Tuple::Make(1u, 2u, 3u, 4u);
    EXPECT_EQ(t.SubTuple(2).Compare(Tuple::Make(3u, 4u)), 0);
    EXPECT_EQ(t.SubTuple(4).Size(), 0u);
    EXPECT_EQ(t.SubTuple(1, 2).Compare(Tuple::Make(2u, 3u)), 0);
    EXPECT_EQ(t.SubTuple(4, 0).Size(), 0u);
    EXPECT_EQ(ThrownMessage([&] { t.SubTuple(3, 2); }), "ConstTuple::Subtuple param out of range");
    EXPECT_THROW(t.SubTuple(5), std::out_of_range);
}

TEST(TupleTest, SetReplacesMovesOrPads)
{
    Tuple t = Tuple::Make(1u);
    t.Set(3, uint8_t(9));
    EXPECT_EQ(t.ToPrettyString(), "(1, __empty__, __empty__, 9)");

    Tuple u = Tuple::Make(1u, 2u, 3u);
    const char* before = u.Data();
    u.Set(1, 7u);
    EXPECT_EQ(u.Data(), before) << "same size writes in place";
    EXPECT_EQ(u.ToPrettyString(), "(1, 7, 3)");
    u.Set(1, std::string("long text"));
    EXPECT_EQ(u.ToPrettyString(), "(1, \"long text\", 3)");
    u.Set(1, uint8_t(2));
    EXPECT_EQ(u.ToPrettyString(), "(1, 2, 3)");
    EXPECT_EQ(u.Compare(Tuple::Make(1u, 2u, 3u)), 0);

    Tuple a;
    a.SetAdaptive(1, std::string("x"));
    EXPECT_EQ(Hex(a), "0C 0D 01 78 00");
}

TEST(TupleTest, ResizeKeepsOrPads)
{
    Tuple t = Tuple::Make(1u, 2u);
    t.Resize(5);
    EXPECT_EQ(t.ToPrettyString(), "(1, 2, __empty__, __empty__, __empty__)");
    t.Resize(1);
    EXPECT_EQ(t.ToPrettyString(), "(1)");
    t.Resize(0);
    EXPECT_TRUE(t.IsEmpty());
}

TEST(TupleTest, CombineMakeAndContainers)
{
    const Tuple a = Tuple::Make(1u);
    EXPECT_EQ(a.Combine(2u).Compare(Tuple::Make(1u, 2u)), 0);
    EXPECT_EQ(a.Combine(Tuple::Make(2u, 3u)).Compare(Tuple::Make(1u, 2u, 3u)), 0);
    EXPECT_EQ(Tuple::Combine(ConstTuple(), ConstTuple()).Size(), 0u);

    const std::vector<std::string> names = {"a", "bb"};
    EXPECT_EQ(Hex(Tuple::MakeFromContainer(names)), "01 01 00 61 00 01 02 00 62 62 00");
    EXPECT_EQ(Hex(Tuple::MakeFromContainer<Tuple::Adaptive>(names)), "0D 01 61 00 0D 02 62 62 00");

    const Tuple made = Tuple::Make(1u, 2u, "abc", TupleElementMax);
    EXPECT_EQ(made.Capacity(), made.Size()) << "one exact allocation";
    EXPECT_EQ(made.ToPrettyString(), "(1, 2, \"abc.\", __max__)");
    EXPECT_EQ(Tuple::Make(1u, 2u, std::string("abc"), TupleElementMax).ToPrettyString(), "(1, 2, \"abc\", __max__)");
}

TEST(TupleTest, PrettyTextOfEveryKind)
{
    const std::string mem = Bytes({0x0A, 0xFF});
    const Tuple t = Tuple::Make(Version(3, 10), kUuid, Tuple::Make(uint8_t(1)), MemRange(mem.data(), 2),
                                TupleElementAny, TupleElementMin, TupleElementEmpty, TupleElementAnySuffix);
    EXPECT_EQ(t.ToPrettyString(), "(3:10, 00112233-4455-6677-8899-aabbccddeeff, (1), 0AFF, __any__, __min__, "
                                  "__empty__, __any_suffix__)");
    std::ostringstream os;
    os << t;
    EXPECT_EQ(os.str(), t.ToPrettyString());
}

TEST(TupleTest, CopyMoveAndBuffers)
{
    Tuple a = Tuple::Make(1u, 2u);
    Tuple b = Tuple::Make(std::string(40, 'x'));
    const size_t bigCapacity = b.Capacity();
    b = a;
    EXPECT_EQ(b.Compare(a), 0);
    EXPECT_EQ(b.Capacity(), bigCapacity) << "copy assignment never shrinks";
    EXPECT_NE(b.Data(), a.Data());
    b.ResetSize();
    EXPECT_EQ(b.Size(), bigCapacity);
    b.SetSize(a.Size());

    Tuple c;
    c = std::move(a);
    EXPECT_EQ(c.Compare(b), 0);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Data(), nullptr);

    Tuple d(c);
    EXPECT_EQ(d.Compare(c), 0);
    EXPECT_NE(d.Data(), c.Data());
    const Tuple fromView{ConstTuple(c)};
    EXPECT_EQ(fromView.Capacity(), c.Size());

    MutableBuffer taken = std::move(d).GetBuffer();
    EXPECT_EQ(taken.Size(), c.Size());

    d.ExpandBuffer(32);
    EXPECT_EQ(d.Capacity(), 32u);
    EXPECT_EQ(d.Size(), 0u);
    EXPECT_THROW(d.SetSize(33), std::out_of_range);
}

TEST(TupleTest, ElementsMayViewTheTupleTheyAreWrittenInto)
{
    Tuple t = Tuple::Make(std::string("first element text"), 2u);
    t.Put(t.Get(0));
    t.Set(1, t.Get(0));
    t.Set(0, t.Get(2));
    t.Put(ConstTuple(t));
    EXPECT_EQ(t.ElementCount(), 4u);
    EXPECT_EQ(t.Get(0).TextAsString(), "first element text");
    EXPECT_EQ(t.Get(1).TextAsString(), "first element text");
    EXPECT_EQ(t.Get(3).AsTuple().ElementCount(), 3u);
    t = t.SubTuple(1);
    EXPECT_EQ(t.ElementCount(), 3u);
}
