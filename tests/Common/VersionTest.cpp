#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "Common/BasicTypes/Version.h"
#include "Common/BasicTypes/VersionVector.h"
#include "Common/Buffers/MutableBuffer.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
std::string Hex(const char* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        if (i)
            out += ' ';
        out += digits[static_cast<unsigned char>(data[i]) >> 4];
        out += digits[static_cast<unsigned char>(data[i]) & 15];
    }
    return out;
}

std::string Text(const VersionVector& v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}
} // namespace

TEST(VersionTest, WidthsByKeyStack)
{
    EXPECT_EQ(NodeId::GetByteLength(), 4u);
    EXPECT_EQ(NodeId::GetByteLength(KeyStackV2), 2u);
    EXPECT_EQ(NodeId::GetInvalidId(), 0xFFFFFFFFu);
    EXPECT_EQ(NodeId::GetInvalidId(KeyStackV2), 0xFFFFu);
    EXPECT_EQ(NodeId::Max(), 4294967195u);
    EXPECT_EQ(NodeId::Max(KeyStackV1), 65435u);
    EXPECT_EQ(Value::GetByteLength(), 8u);
    EXPECT_EQ(Value::GetMax(KeyStackV2), 0xFFFFFFFFFFFFull);
    EXPECT_EQ(Version::GetByteLength(), 12u);
    EXPECT_EQ(Version::GetByteLength(KeyStackV2), 8u);
}

TEST(VersionTest, SerialisedLayout)
{
    const Version v(7, 258);
    MutableBuffer buffer;
    EXPECT_EQ(v.Serialize(&buffer, 0), 12u);
    EXPECT_EQ(Hex(buffer.Data(), buffer.Size()), "02 01 00 00 00 00 00 00 07 00 00 00");
    MutableBuffer old;
    EXPECT_EQ(v.Serialize(&old, 0, KeyStackV2), 8u);
    EXPECT_EQ(Hex(old.Data(), old.Size()), "02 01 00 00 00 00 07 00");

    EXPECT_EQ(v.Serialize(), 258u);
    EXPECT_EQ(v.Serialize(KeyStackV2), (7ull << 48) | 258u);

    EXPECT_EQ(Version::Deserialize(buffer.ToMemRange()), v);
    EXPECT_EQ(Version::Deserialize(old.ToMemRange(), KeyStackV2), v);
    EXPECT_EQ(ThrownMessage([&] { Version::Deserialize(MemRange(buffer.Data(), 11)); }),
              "Unable to deserialize Version");
    buffer[12] = 0x55;
    EXPECT_EQ(Version::Deserialize(buffer.ToMemRange()), v);
}

TEST(VersionTest, TextFormAndParsing)
{
    EXPECT_EQ(Version(3, 10).ToString(), "3:10");
    EXPECT_EQ(Version::FromString("7:258"), Version(7, 258));
    EXPECT_EQ(Version::FromString(" 7:258 "), Version(7, 258));
    EXPECT_EQ(Version::FromString("4294967295:18446744073709551615"), Version(0xFFFFFFFFu, ~0ull));
    for (const std::string bad : {"7 :258", "7:-258", "7:258:1", ":258", "7:", "", "7a:1", "7:1b", "4294967296:1",
                                  "1:18446744073709551616", "-1:5", "7: 258", "7"})
        EXPECT_EQ(ThrownMessage([&] { Version::FromString(bad); }), "Invalid Version: " + bad) << bad;
}

TEST(VersionTest, ArithmeticAndOrder)
{
    EXPECT_EQ(ThrownMessage([] { Version(1, Value::GetMax()) + 1; }), "The new value would exceed the maximum allowed");
    EXPECT_THROW(Version(1, Value::GetMax()) + 0, VersionError);
    EXPECT_THROW(Version(1, Value::GetMax() - 2) + 3, VersionError);
    EXPECT_EQ(Version(1, Value::GetMax() - 2) + 2, Version(1, Value::GetMax()));
    EXPECT_EQ(ThrownMessage([] { Version(1, 5) - 6; }), "The value cannot be negative.");
    EXPECT_EQ(Version(1, 5) - 5, Version(1, 0));
    EXPECT_TRUE(Version(2, 0) > Version(1, 100));
    EXPECT_TRUE(Version(1, 101) > Version(1, 100));
    EXPECT_FALSE(Version(1, 100) > Version(1, 100));
    EXPECT_EQ(Version::Min(4), Version(4, 0));
    EXPECT_EQ(Version::Max(4), Version(4, ~0ull));
    EXPECT_EQ(Version::Zero, Version());
}

TEST(VersionVectorTest, LookupAddUpdate)
{
    VersionVector v;
    v.Add(Version(3, 30));
    v.Add(Version(1, 10));
    v.Add(Version(2, 20));
    EXPECT_EQ(Text(v), "{1:10, 2:20, 3:30}");
    EXPECT_EQ(ThrownMessage([&] { v.Add(Version(2, 1)); }), "The ID already exists in the version vector.");
    EXPECT_EQ(ThrownMessage([&] { v.Update(9, 1); }), "The ID do not exist in the version vector.");
    v.Update(2, 25);
    EXPECT_EQ(v[2], 25u);
    EXPECT_EQ(v[9], 0u);
    EXPECT_FALSE(v.Contains(9));
    EXPECT_EQ(v.size(), 3u);
    v += Version(2, 5);
    EXPECT_EQ(v[2], 25u);
    v += Version(0, 5);
    EXPECT_EQ(Text(v), "{0:5, 1:10, 2:25, 3:30}");
    EXPECT_EQ(v.Sum(), 70u);
    EXPECT_EQ(Text(VersionVector::ZERO), "{}");
}

TEST(VersionVectorTest, Merge)
{
    VersionVector a{Version(1, 5), Version(3, 2)};
    a += VersionVector{Version(2, 4), Version(3, 7), Version(9, 1)};
    EXPECT_EQ(Text(a), "{1:5, 2:4, 3:7, 9:1}");

    VersionVector b{Version(5, 1)};
    b += VersionVector{Version(1, 1), Version(2, 2), Version(5, 0), Version(6, 6)};
    EXPECT_EQ(Text(b), "{1:1, 2:2, 5:1, 6:6}");
}

struct VectorOrderCase
{
    VersionVector lhs;
    VersionVector rhs;
    bool less;
    bool lessOrEqual;
    bool equal;
};

TEST(VersionVectorTest, ComparisonsIgnoreZeroEntries)
{
    const std::vector<VectorOrderCase> cases = {
        // Zero entries mean the same as no entry, on both sides and in every comparison.
        {{Version(1, 5)}, {Version(1, 5), Version(2, 0)}, false, true, true},
        {{Version(1, 5), Version(2, 0)}, {Version(1, 5)}, false, true, true},
        {{Version(1, 5)}, {Version(0, 0), Version(1, 5)}, false, true, true},
        {{}, {Version(4, 0)}, false, true, true},
        {{Version(4, 0)}, {}, false, true, true},
        {{Version(1, 5)}, {Version(1, 5)}, false, true, true},
        {{Version(1, 5), Version(2, 1)}, {Version(1, 7)}, false, false, false},
        {{Version(1, 5)}, {Version(1, 7)}, true, true, false},
        {{Version(1, 5)}, {Version(1, 5), Version(2, 1)}, true, true, false},
        {{}, {Version(1, 1)}, true, true, false},
        {{Version(1, 1)}, {}, false, false, false},
        {{Version(1, 0), Version(2, 3)}, {Version(2, 3), Version(3, 0)}, false, true, true},
        {{Version(2, 3)}, {Version(1, 1), Version(2, 2)}, false, false, false},
    };
    for (const VectorOrderCase& c : cases)
    {
        EXPECT_EQ(c.lhs.LessThan(c.rhs), c.less) << Text(c.lhs) << " < " << Text(c.rhs);
        EXPECT_EQ(c.lhs.LessOrEqual(c.rhs), c.lessOrEqual) << Text(c.lhs) << " <= " << Text(c.rhs);
        EXPECT_EQ(c.lhs.Equal(c.rhs), c.equal) << Text(c.lhs) << " == " << Text(c.rhs);
        // Consistency: equal vectors are never less, and less implies less-or-equal.
        if (c.equal)
        {
            EXPECT_FALSE(c.lhs.LessThan(c.rhs));
        }
        if (c.less)
        {
            EXPECT_TRUE(c.lhs.LessOrEqual(c.rhs));
        }
    }
}

TEST(VersionVectorTest, SerialisedForm)
{
    MutableBuffer empty;
    EXPECT_EQ(VersionVector().Serialize(&empty, 0), 8u);
    EXPECT_EQ(Hex(empty.Data(), empty.Size()), "00 00 00 00 00 00 00 00");
    EXPECT_TRUE(VersionVector::Deserialize(empty.ToMemRange()).empty());

    const VersionVector v{Version(1, 2), Version(7, 258)};
    MutableBuffer buffer;
    EXPECT_EQ(v.Serialize(&buffer, 0), 32u);
    EXPECT_EQ(Hex(buffer.Data(), buffer.Size()), "02 00 00 00 00 00 00 00 "
                                                 "02 00 00 00 00 00 00 00 01 00 00 00 "
                                                 "02 01 00 00 00 00 00 00 07 00 00 00");
    EXPECT_TRUE(VersionVector::Deserialize(buffer.ToMemRange()).Equal(v));
}

TEST(VersionVectorTest, DeserializeRefusesMalformedBytes)
{
    EXPECT_THROW(VersionVector::Deserialize(MemRange("\0\0\0\0\0\0\0", 7)), std::bad_cast);

    const VersionVector v{Version(1, 2), Version(7, 258)};
    MutableBuffer buffer;
    v.Serialize(&buffer, 0);
    EXPECT_EQ(ThrownMessage([&] { VersionVector::Deserialize(MemRange(buffer.Data(), 31)); }),
              "Unable to deserialize Version");

    // A forged count far beyond the bytes is refused before anything is allocated.
    MutableBuffer forged(buffer);
    std::memset(forged.MutableData(), 0xFF, 8);
    EXPECT_EQ(ThrownMessage([&] { VersionVector::Deserialize(forged.ToMemRange()); }), "Unable to deserialize Version");

    // Entries out of node order (or repeated) would break the binary-search lookups.
    MutableBuffer unsorted;
    VersionVector{Version(7, 258)}.Serialize(&unsorted, 0);
    Version(1, 2).Serialize(&unsorted, 20);
    unsorted[0] = 2;
    EXPECT_EQ(ThrownMessage([&] { VersionVector::Deserialize(unsorted.ToMemRange()); }),
              "Unable to deserialize VersionVector");
}
