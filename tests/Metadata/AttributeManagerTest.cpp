// Extended attributes over the real metadata store: visibility by name and by node, the flags, one batch
// per write that touches only the written name, listing and reading rules, removal, remote updates; and
// the byte rules of embedded values written and read at positions, up to positions near 2^64.

#include <gtest/gtest.h>

#include "Metadata/FileAttributeManager.h"
#include "NamespaceFixture.h"
#include "TestSupport/ThrownMessage.h"

using namespace NamespaceTest;

namespace
{
std::string Text(const MutableBuffer& buffer)
{
    return buffer.ToString();
}

MemRange R(const std::string& text)
{
    return MemRange(text.data(), text.size());
}

class AttributeManagerTest : public ::testing::Test
{
protected:
    AttributeManagerTest()
    {
        ns.M().Start(nullptr);
        file = ns.M().Create({FsEntry::File, LinkId(FsConstants::GetRootId()), "f", std::nullopt, std::nullopt});
    }
    std::unique_ptr<FileAttributeManager> Manager(NodeId node)
    {
        return std::make_unique<FileAttributeManager>(
            ns.failing.get(), ns.attrKv.get(), std::make_unique<DefaultSystemVisibilityProvider>(),
            std::make_unique<NullDataStreamReader>(), std::make_unique<NullDataStreamWriter>(), node);
    }
    SetAttrResult Set(FileAttributeManager& m, const std::string& name, const std::string& value,
                      AttributeVisibility visibility = AttributeVisibilities::FromName, uint32_t flags = 0,
                      uint64_t position = 0)
    {
        return m.SetAttribute(file.linkId, file.fileId, SetAttrParams{name, visibility, flags, position}, R(value), {});
    }
    std::string Get(FileAttributeManager& m, const std::string& name, uint64_t position = 0, uint32_t flags = 0,
                    size_t buffer = 0)
    {
        MutableBuffer out(buffer);
        if (!m.GetAttribute(file.linkId, file.fileId, GetAttrParams{name, flags, position}, &out))
            return "<none>";
        return Text(out);
    }

    Namespace ns{VolmarkV11};
    EntryKey file;
};
} // namespace

TEST(AttributeVisibilityTest, Names)
{
    const std::pair<const char*, AttributeVisibility> cases[] = {
        {"com.apple.quarantine", AttributeVisibilities::SystemMac},
        {"com.apple.", AttributeVisibilities::SystemMac},
        {"com.apple", AttributeVisibilities::Everyone},
        {"user.x", AttributeVisibilities::UserNamespace},
        {"user.", AttributeVisibilities::UserNamespace},
        {"user", AttributeVisibilities::Everyone},
        {"User.x", AttributeVisibilities::Everyone},
        {"", AttributeVisibilities::Everyone},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(SuggestVisibility(name), expected) << name;
    using namespace AttributeVisibilities;
    const NodeId node(7);
    EXPECT_TRUE(MatchVisibility(Everyone, node, SystemMac));
    EXPECT_TRUE(MatchVisibility(UserNamespace, node, SystemMac));
    EXPECT_TRUE(MatchVisibility(UserNamespace, node, SystemB));
    EXPECT_FALSE(MatchVisibility(UserNamespace, node, SystemA));
    EXPECT_TRUE(MatchVisibility(SystemMac, node, SystemMac));
    EXPECT_FALSE(MatchVisibility(SystemA, node, SystemMac));
    EXPECT_FALSE(MatchVisibility(SystemB, node, SystemMac));
    EXPECT_TRUE(MatchVisibility(7, node, SystemMac));
    EXPECT_FALSE(MatchVisibility(8, node, SystemMac));
}

TEST_F(AttributeManagerTest, WritesTouchOnlyTheirName)
{
    auto m = Manager(ns.node);
    for (int i = 0; i < 20; ++i)
        Set(*m, "a" + std::to_string(i), "v");
    const uint64_t before = ns.failing->commits;
    EXPECT_FALSE(Set(*m, "x", "1").existed);
    EXPECT_TRUE(Set(*m, "x", "22").existed);
    EXPECT_EQ(ns.failing->commits, before + 2);
    EXPECT_EQ(ns.failing->lastCount, 1u) << "one record written, the other 20 untouched";
    // The name under another visibility: the visible record is replaced, in the same batch.
    EXPECT_TRUE(Set(*m, "x", "333", 1).existed);
    EXPECT_EQ(ns.failing->lastCount, 2u);
    EXPECT_EQ(Get(*m, "x"), "333");
    size_t named = 0;
    for (const auto& e : m->ListAttributes(file.fileId))
        named += e.name == "x";
    EXPECT_EQ(named, 1u);
    EXPECT_EQ(m->ListAttributes(file.fileId).size(), 21u);

    EXPECT_EQ(ThrownMessage([&] { Set(*m, "x", "4", 0, SetAttrParams::Create); }),
              "Can not create an attribute that already exists.");
    EXPECT_EQ(ThrownMessage([&] { Set(*m, "nope", "4", 0, SetAttrParams::Replace); }),
              "Can not replace a non-existent attribute.");
    EXPECT_EQ(Get(*m, "nope"), "<none>");
}

TEST_F(AttributeManagerTest, PrivateRecordsOfTwoNodes)
{
    auto seven = Manager(ns.node);
    auto eight = Manager(NodeId(8));
    Set(*seven, "owner", "7", AttributeVisibilities::ThisNode);
    EXPECT_EQ(Get(*eight, "owner"), "<none>");
    EXPECT_FALSE(Set(*eight, "owner", "8", AttributeVisibilities::ThisNode).existed);
    EXPECT_EQ(Get(*seven, "owner"), "7");
    EXPECT_EQ(Get(*eight, "owner"), "8");
    EXPECT_EQ(seven->GetAttributes(file.linkId, file.fileId).size(), 2u) << "templates take every record";
    Set(*seven, "win", "w", AttributeVisibilities::SystemA);
    EXPECT_EQ(Get(*seven, "win"), "<none>");

    // Remote updates: only what this node sees.
    MetaStoreRemoteUpdates updates;
    for (uint32_t visibility : {uint32_t(8), uint32_t(7), AttributeVisibilities::Everyone})
    {
        auto u = std::make_shared<MetaStoreRemoteUpdate>();
        u->key = ns.attrKv->MakeAttributeKey(FsEntryAttribute{file.fileId, "n", visibility});
        updates.push_back(u);
    }
    EXPECT_EQ(seven->OnRemoteUpdates(updates).size(), 2u);

    EXPECT_FALSE(seven->RemoveAttribute(file.fileId, "none").removed);
    EXPECT_TRUE(seven->RemoveAttribute(file.fileId, "owner").removed);
    EXPECT_EQ(Get(*eight, "owner"), "8") << "another node's record stays";
    const uint64_t before = ns.failing->commits;
    seven->RemoveAll(file.fileId);
    seven->RemoveAll(file.fileId);
    EXPECT_EQ(ns.failing->commits, before + 2) << "RemoveAll commits even an empty batch";
    EXPECT_TRUE(seven->GetAttributes(file.linkId, file.fileId).empty());

    auto unset = Manager(NodeId(NodeId::GetInvalidId()));
    EXPECT_EQ(ThrownMessage([&] { unset->ListAttributes(file.fileId); }),
              "Node ID is not set - it's required for attribute visibility filtering.");
}

TEST_F(AttributeManagerTest, PositionsOfWritesAndReads)
{
    auto m = Manager(ns.node);
    Set(*m, "v", "0123456789");
    Set(*m, "v", "abc", 0, SetAttrParams::WriteInPlace, 2);
    EXPECT_EQ(Get(*m, "v"), "01abc56789");
    Set(*m, "v", "xyz", 0, SetAttrParams::WriteInPlace, 12);
    EXPECT_EQ(Get(*m, "v"), std::string("01abc56789\0\0xyz", 15));
    Set(*m, "w", "abc", 0, 0, 4);
    EXPECT_EQ(Get(*m, "w"), std::string("\0\0\0\0abc", 7));
    Set(*m, "w", "abc");
    EXPECT_EQ(Get(*m, "w"), "abc");

    Set(*m, "r", "0123456789");
    EXPECT_EQ(Get(*m, "r", 2), "23456789");
    EXPECT_EQ(Get(*m, "r", 2, GetAttrParams::LimitToBuffer, 4), "2345");
    EXPECT_EQ(Get(*m, "r", 10), "") << "at the end: nothing";
    EXPECT_EQ(Get(*m, "r", ~uint64_t(0)), "") << "far past the end: nothing, no huge copy";

    // Ends past 2^32 - 1 or wrapping around are refused before anything is allocated or written.
    const uint64_t before = ns.failing->commits;
    for (uint64_t position : {uint64_t(0xFFFFFFFF), uint64_t(1) << 40, ~uint64_t(0) - 1, ~uint64_t(0)})
        for (uint32_t flags : {0u, SetAttrParams::WriteInPlace})
            EXPECT_EQ(ThrownMessage([&] { Set(*m, "r", "ab", 0, flags, position); }),
                      "The attribute value would end past the largest size.")
                << position;
    EXPECT_EQ(ns.failing->commits, before);
    EXPECT_EQ(Get(*m, "r"), "0123456789");
}

namespace
{
// Sends values longer than 8 bytes to a data stream, which it records.
class CountingStreamWriter : public DataStreamWriterBase
{
public:
    explicit CountingStreamWriter(int* puts) : m_puts(puts) {}
    void Put(const PutParams&, FileId* stream) const override
    {
        ++*m_puts;
        if (stream->IsNil())
            *stream = FileId(Version(NodeId(3), 1000 + *m_puts));
    }
    bool ShouldWrite(std::string_view, uint64_t totalSize) const override { return totalSize > 8; }

private:
    int* m_puts;
};
} // namespace

TEST_F(AttributeManagerTest, WhatTheOldValueIsSteersAReplacingWrite)
{
    // A replacing write takes the old value's kind, which its stored length tells without decrypting: an
    // embedded value stays embedded however long the new one is; a data stream is written again.
    int puts = 0;
    FileAttributeManager m(ns.failing.get(), ns.attrKv.get(), std::make_unique<DefaultSystemVisibilityProvider>(),
                           std::make_unique<NullDataStreamReader>(), std::make_unique<CountingStreamWriter>(&puts),
                           ns.node);
    Set(m, "small", "tiny");
    Set(m, "small", "now longer than eight bytes");
    EXPECT_EQ(puts, 0) << "an embedded value stays embedded";
    EXPECT_EQ(Get(m, "small"), "now longer than eight bytes");
    Set(m, "big", "longer than eight bytes");
    EXPECT_EQ(puts, 1);
    Set(m, "big", "short");
    EXPECT_EQ(puts, 2) << "a data stream is written again, even with a short value";
    Set(m, "small", "xy", 0, 0, 3);
    EXPECT_EQ(Get(m, "small"), std::string("\0\0\0xy", 5)) << "without writing in place nothing old is kept";
}
