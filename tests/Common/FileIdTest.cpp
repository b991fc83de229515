#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

#include "Common/ExternalId/ExternalId.h"
#include "Common/FileId/FileId.h"
#include "TestSupport/ThrownMessage.h"

TEST(FileIdTest, TextsAndParsing)
{
    EXPECT_EQ(ToString(FileId()), "<nil>");
    EXPECT_EQ(ToString(FileId(Version(3, 10))), "3:10");
    EXPECT_EQ(FileId::FromString("3:10"), FileId(Version(3, 10)));
    EXPECT_TRUE(FileId::FromString("0:0").IsNil());
    EXPECT_EQ(ThrownMessage([] { FileId::FromString(""); }), "Empty FileId");
    EXPECT_EQ(ThrownMessage([] { FileId::FromString("123"); }), "Invalid FileId: 123");
    EXPECT_EQ(ThrownMessage([] { FileId::FromString("<nil>"); }), "Invalid FileId: <nil>");
    EXPECT_EQ(ThrownMessage([] { FileId::FromString("1:x"); }), "Invalid Version: 1:x");

    std::ostringstream os;
    os << std::vector<FileId>{FileId(Version(1, 5)), FileId(Version(2, 7))} << std::vector<FileId>{};
    EXPECT_EQ(os.str(), "[ 1:5 2:7][]");
}

TEST(FileIdTest, OrderAndIdentityHelpers)
{
    EXPECT_TRUE(FileId(Version(1, 100)) < FileId(Version(2, 0)));
    EXPECT_FALSE(FileId(Version(2, 0)) < FileId(Version(1, 100)));
    EXPECT_NE(FileId(Version(1, 1)), FileId(Version(1, 2)));
    EXPECT_EQ(FileId::MakeReserved(Version(0, 1)).GetVersion(), Version(0, 1));

    EXPECT_TRUE(FileIdEntry::Empty().id.IsNil());
    EXPECT_TRUE(FileIdEntry::Empty().name.empty());
    EXPECT_EQ(&FileIdEntry::Empty(), &FileIdEntry::Empty());
    EXPECT_EQ(FileIdEntry(FileId(Version(1, 1)), "a"), FileIdEntry(FileId(Version(1, 1)), "a"));
    EXPECT_FALSE(FileIdEntry(FileId(Version(1, 1)), "a") == FileIdEntry(FileId(Version(1, 1)), "A"));

    EXPECT_FALSE(OptionalParentId().IsPresent());
    EXPECT_FALSE(OptionalParentId(FileId()).IsPresent());
    EXPECT_TRUE(OptionalParentId(FileId(Version(1, 1))).IsPresent());
}

TEST(ExternalIdTest, PackingByKeyStack)
{
    const FileId id(Version(3, (1ull << 32) + 5));
    const uint64_t external = ExternalId::Make(id);
    EXPECT_EQ(external >> 32, 3u);
    EXPECT_EQ(external & 0xFFFFFFFFu, 5u);
    EXPECT_EQ(id.ToExternal().value, external);
    EXPECT_EQ(ExternalId::Make(FileId(Version(3, 0x1234567890ABull)), KeyStackV2).value,
              (3ull << 48) | 0x1234567890ABull);
}

TEST(ExternalIdTest, CollidingExternalIdsStayDistinctFiles)
{
    // The packing drops the counter's high 32 bits, so these two share an ExternalId; as a hash that is
    // only a collision, and the files stay distinct.
    const FileId a(Version(3, 5));
    const FileId b(Version(3, (1ull << 32) + 5));
    EXPECT_EQ(a.ToExternal().value, b.ToExternal().value);
    EXPECT_EQ(std::hash<FileId>()(a), std::hash<FileId>()(b));
    const std::unordered_set<FileId> files{a, b};
    EXPECT_EQ(files.size(), 2u);
}
