// Directory listing records: hand-written bytes of both encodings, the getters over both, the Unix
// attributes tuple, the order and range of listing keys, and records of other shapes refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "KvTestUtil.h"
#include "Metadata/KvHelpers/DirKvHelper.h"

using namespace KvTest;

namespace
{
const LinkId kDir(Version(NodeId(9), 3));
const std::string hDir = "05 0300000000000000 09000000";
const std::string kHmac = Bytes({0xa0, 0xa1, 0xa2});

Tuple Rec(uint8_t byte)
{
    return Tuple::Make(byte);
}

Tuple Listing(VolmarkVersion version)
{
    Tuple xattribs;
    DirKvHelper::AddXAttrib(version, &xattribs, "a", Rec(9));
    return DirKvHelper::MakeDirValue(
        version, Rec(1), Rec(2), DirKvHelper::MakeOsAttribValue(version, Rec(7), std::nullopt), std::move(xattribs));
}

bool InRange(const TupleRange& range, const ConstTuple& key)
{
    return key.Compare(range.Begin(), true) >= 0 && key.Compare(range.End(), true) <= 0;
}
} // namespace

TEST(DirKvTest, RecordsEncodeToTheirHandWrittenBytes)
{
    struct Case
    {
        const char* name;
        Tuple tuple;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {"key", DirKvHelper::MakeDirKey(kDir, R(kHmac)), "02 40 " + hDir + " 08 0300 a0a1a2"},
        {"V3 value, fixed", Listing(VolmarkV3),
         "07 0200 0201  07 0200 0202  07 0500 070200 0207  07 0d00 070a00 01 0100 61 00 07 0200 0209"},
        {"V4 value, adaptive", Listing(VolmarkV4),
         "0f 02 0201  0f 02 0202  0f 04 0f02 0207  0f 0a 0f08 0d 01 61 00 0f 02 0209"},
        {"V11 value, adaptive", Listing(VolmarkV11),
         "0f 02 0201  0f 02 0202  0f 04 0f02 0207  0f 0a 0f08 0d 01 61 00 0f 02 0209"},
        {"owner only", DirKvHelper::MakeOsAttribValue(VolmarkV11, std::nullopt, Rec(8)), "0c 0f 02 0208"},
        {"owner only, fixed", DirKvHelper::MakeOsAttribValue(VolmarkV3, std::nullopt, Rec(8)), "0c 07 0200 0208"},
        {"neither attribute", DirKvHelper::MakeOsAttribValue(VolmarkV11, std::nullopt, std::nullopt), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.tuple), Squeeze(c.hex)) << c.name;
}

TEST(DirKvTest, GettersReadBothEncodingsBack)
{
    for (VolmarkVersion version : {VolmarkV3, VolmarkV4, VolmarkV11})
    {
        SCOPED_TRACE(version);
        Tuple xattribs;
        DirKvHelper::AddXAttrib(version, &xattribs, "user.one", Rec(5));
        DirKvHelper::AddXAttrib(version, &xattribs, "user.two", Tuple());
        const Tuple path = Tuple::Make<Tuple::Adaptive>(std::string("encrypted name"), uint8_t(1));
        const Tuple meta = Tuple::Make(uint64_t(42));
        const Tuple value = DirKvHelper::MakeDirValue(
            version, path, meta, DirKvHelper::MakeOsAttribValue(version, Rec(6), Rec(7)), std::move(xattribs));
        EXPECT_EQ(Hex(DirKvHelper::GetPathValue(value)), Hex(path));
        EXPECT_EQ(Hex(DirKvHelper::GetMetadataValue(value)), Hex(meta));
        const ConstTuple unix = DirKvHelper::GetOsAttribValue(value);
        ASSERT_EQ(unix.ElementCount(), 2u);
        EXPECT_EQ(Hex(unix.Get(0).AsTuple()), "0206");
        EXPECT_EQ(Hex(unix.Get(1).AsTuple()), "0207");

        std::vector<std::pair<std::string, std::string>> entries;
        const ConstTuple all = DirKvHelper::GetXAttribs(value);
        for (size_t i = 0; i < all.ElementCount(); ++i)
        {
            const ConstTuple entry = all.Get(i).AsTuple();
            entries.emplace_back(DirKvHelper::GetXAttribName(entry), Hex(DirKvHelper::GetXAttribValue(entry)));
        }
        const std::vector<std::pair<std::string, std::string>> expected = {{"user.one", "0205"}, {"user.two", ""}};
        EXPECT_EQ(entries, expected);

        const Tuple key = DirKvHelper::MakeDirKey(kDir, R(kHmac));
        const MemRange hmac = DirKvHelper::GetHmac(key);
        EXPECT_EQ(std::string(hmac.Data(), hmac.Size()), kHmac);
        // A view into the key, not a copy.
        EXPECT_TRUE(hmac.Data() >= key.Data() && hmac.Data() < key.Data() + key.Size());
    }
}

TEST(DirKvTest, KeysSortByHmacWithinTheirDirectoryOnly)
{
    const LinkId before(Version(NodeId(9), 2));
    const LinkId after(Version(NodeId(9), 4));
    const std::vector<std::string> hmacs = {Bytes({0x00}), Bytes({0x00, 0x00}), Bytes({0x7f, 0xff}), Bytes({0xff}),
                                            std::string(32, '\xff')};
    std::vector<Tuple> keys;
    for (const LinkId& dir : {before, kDir, after})
        for (const std::string& hmac : hmacs)
            keys.push_back(DirKvHelper::MakeDirKey(dir, R(hmac)));

    const TupleRange range = DirKvHelper::MakeDirRange(kDir);
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const bool mine = i >= hmacs.size() && i < 2 * hmacs.size();
        EXPECT_EQ(InRange(range, keys[i]), mine) << i;
        if (i + 1 < keys.size())
            EXPECT_LT(keys[i].Compare(keys[i + 1], true), 0) << i;
    }
}

TEST(DirKvTest, RecordsOfOtherShapesAreRefused)
{
    const Tuple good = Listing(VolmarkV11);
    const Tuple threeParts = Tuple::Make<Tuple::Adaptive>(Rec(1), Rec(2), Rec(3));
    const Tuple notSub = Tuple::Make<Tuple::Adaptive>(Rec(1), uint8_t(2), Rec(3), Rec(4));
    const Tuple truncated(ConstTuple(good.Data(), good.Size() - 1));
    struct Case
    {
        const char* name;
        std::function<void()> parse;
        std::vector<std::string> details;
    };
    const std::vector<Case> cases = {
        {"three parts",
         [&] { DirKvHelper::GetPathValue(threeParts); },
         {"DirKvHelper::GetPathValue", "value.ElementCount() != 4"}},
        {"metadata not a sub-tuple",
         [&] { DirKvHelper::GetMetadataValue(notSub); },
         {"DirKvHelper::GetMetadataValue", "element 1 is not a sub-tuple (tag 2)"}},
        {"truncated value",
         [&] { DirKvHelper::GetXAttribs(truncated); },
         {"DirKvHelper::GetXAttribs", "element at byte 14 runs past the end of the tuple"}},
        {"key of two elements",
         [&] { DirKvHelper::GetHmac(Tuple::Make(uint8_t(64), kDir)); },
         {"DirKvHelper::GetHmac", "key.ElementCount() != 3"}},
        {"key of another space",
         [&] { DirKvHelper::GetHmac(Tuple::Make(uint8_t(2), kDir, R(kHmac))); },
         {"DirKvHelper::GetHmac", "key[0] != 64"}},
        {"hmac as a string",
         [&] { DirKvHelper::GetHmac(Tuple::Make(uint8_t(64), kDir, kHmac)); },
         {"DirKvHelper::GetHmac", "element 2 is not a byte range (tag 1)"}},
        {"entry without value",
         [&] { DirKvHelper::GetXAttribValue(Tuple::Make(std::string("a"))); },
         {"DirKvHelper::GetXAttribValue", "entry.ElementCount() != 2"}},
        {"name not a string",
         [&] { DirKvHelper::GetXAttribName(Tuple::Make(R("a"), Rec(1))); },
         {"DirKvHelper::GetXAttribName", "element 0 is not a string (tag 8)"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ParseErrorDetails(c.parse), c.details) << c.name;
    }
}
