// The file node resolvers on the live records of a file (its global metadata record with the root
// pointer): one row per case of the rules, with the three transactions, the garbage marker and the
// winning record; no marker ever names the winner's root. The refusals of batches the resolver cannot
// take.

#include <gtest/gtest.h>

#include "MetaStore/MetaStore/PartialValue.h"
#include "Metadata/FileLayout/LayoutKvHelper.h"
#include "Metadata/FileNodeConflicts.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/MetadataExceptions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
Uuid Id(uint8_t b)
{
    Uuid id{};
    std::fill(std::begin(id.data), std::end(id.data), b);
    return id;
}

ObjectLayout::Pointer Root(uint8_t id, uint32_t node, uint64_t counter)
{
    return ObjectLayout::Pointer(Id(id), ObjectLayout::Pointer::BlockInfo{0, 100}, Version(NodeId(node), counter));
}

struct Side
{
    bool del = false;
    std::optional<ObjectLayout::Pointer> root;
    uint64_t lastAccessDay = 0;
};

struct Case
{
    const char* what;
    VolmarkVersion version;
    Side ours;
    Side theirs;
    bool theirsWin;
    // The root a marker names, if one is written.
    std::optional<ObjectLayout::Pointer> marker;
    uint64_t winnerDay;
};

class FileNodeConflictsTest : public ::testing::Test
{
protected:
    KeyValueUpdate Update(const NodeKvHelper& node, const Side& side, uint32_t from) const
    {
        const Tuple key = NodeKvHelper::MetaBase::MakeGlobalMetaKey(file);
        Tuple value = PartialValue::Materialize(
            Tuple(),
            node.Meta().MakeMetaValue(FileMetadata{10, 1, 2, StorageTiering::TieringData{side.lastAccessDay}}));
        if (side.root)
            value = PartialValue::Materialize(value, NodeKvHelper::MetaBase::MakeRootPointerValue(*side.root));
        return KeyValueUpdate{side.del ? KeyStoreOperation::Delete : KeyStoreOperation::Put, KeyValue(key, value),
                              Version(NodeId(from), 1)};
    }

    const FileId file{Version(NodeId(3), 9)};
};
} // namespace

TEST_F(FileNodeConflictsTest, Rules)
{
    const auto a = Root(1, 5, 10), b = Root(2, 5, 20), c = Root(3, 6, 5);
    const Case cases[] = {
        {"our delete wins, their root marked", VolmarkV11, {true, a, 0}, {false, b, 0}, false, b, 0},
        {"their delete wins, our root marked", VolmarkV11, {false, a, 0}, {true, b, 0}, true, a, 0},
        {"both delete: ours, no marker", VolmarkV11, {true, a, 0}, {true, b, 0}, false, std::nullopt, 0},
        {"our delete carries the same root: no marker",
         VolmarkV11,
         {true, a, 0},
         {false, a, 0},
         false,
         std::nullopt,
         0},
        {"equal roots: no marker", VolmarkV11, {false, a, 0}, {false, a, 0}, true, std::nullopt, 0},
        {"same node, their counter larger", VolmarkV11, {false, a, 0}, {false, b, 0}, true, a, 0},
        {"same node, their counter smaller", VolmarkV11, {false, b, 0}, {false, a, 0}, false, a, 0},
        {"same node, equal counters, other object", VolmarkV11, {false, a, 0}, {false, Root(9, 5, 10), 0}, true, a, 0},
        {"other nodes: theirs", VolmarkV11, {false, b, 0}, {false, c, 0}, true, b, 0},
        {"a side without a root: theirs", VolmarkV11, {false, std::nullopt, 0}, {false, a, 0}, true, std::nullopt, 0},
        {"V6: theirs even with an older root", VolmarkV6, {false, b, 0}, {false, a, 0}, true, b, 0},
        {"winner takes the later access day", VolmarkV11, {false, b, 100}, {false, a, 200}, false, a, 200},
        {"winner keeps its later access day", VolmarkV11, {false, a, 50}, {false, b, 100}, true, a, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto node = std::shared_ptr<const NodeKvHelper>(NodeKvHelper::CreateHelper(c.version));
        ObjectLayout::LayoutKvHelper layout(node);
        auto resolver = BuildFileNodeConflictResolver(c.version, &layout, node.get());
        const KeyValueUpdate ours = Update(*node, c.ours, 7);
        const KeyValueUpdate theirs = Update(*node, c.theirs, 8);
        const KeyValueUpdate other{KeyStoreOperation::Put, KeyValue(Tuple::Make("other"), Tuple::Make(uint8_t(1))),
                                   Version(NodeId(8), 2)};
        ConflictResolver provider;
        provider.SetOurUpdates({ours});
        provider.SetTheirUpdates({theirs, other});
        provider.SetConflicts({{ours, theirs}});
        const auto result = resolver->ResolveConflict(provider);
        ASSERT_EQ(result.size(), 3u);
        ASSERT_EQ(result[0].size(), 1u);
        EXPECT_EQ(result[0][0].keyValue.key.Compare(other.keyValue.key), 0) << "their other updates first";
        ASSERT_EQ(result[2].size(), 1u);
        const KeyValueUpdate& winner = result[2][0];
        const KeyValueUpdate& expected = c.theirsWin ? theirs : ours;
        EXPECT_EQ(winner.operation, expected.operation);
        EXPECT_EQ(winner.version, expected.version);
        if (c.marker)
        {
            ASSERT_EQ(result[1].size(), 1u);
            EXPECT_EQ(result[1][0].keyValue.key.Compare(layout.MakeGarbageKey(file, *c.marker)), 0);
        }
        else
            EXPECT_TRUE(result[1].empty());
        // No marker names the root the winner keeps.
        if (winner.operation == KeyStoreOperation::Put)
        {
            const auto kept = layout.ParseRootPointerValue(winner.keyValue.value);
            for (const auto& m : result[1])
                if (kept)
                    EXPECT_NE(m.keyValue.key.Compare(layout.MakeGarbageKey(file, *kept)), 0);
            if (c.version >= VolmarkV7)
                EXPECT_EQ(node->Meta().ParseMetaValue(winner.keyValue.value).tieringData.lastAccessDay, c.winnerDay);
        }
    }
}

TEST_F(FileNodeConflictsTest, Refusals)
{
    auto node = std::shared_ptr<const NodeKvHelper>(NodeKvHelper::CreateHelper(VolmarkV11));
    ObjectLayout::LayoutKvHelper layout(node);
    FileNodeConflicts resolver(&layout, node.get());
    const KeyValueUpdate live = Update(*node, Side{false, Root(1, 5, 1), 0}, 7);
    const KeyValueUpdate other{KeyStoreOperation::Put, KeyValue(Tuple::Make("x"), Tuple()), Version::Zero};
    ConflictResolver provider;
    provider.SetConflicts({{other, other}, {live, live}});
    EXPECT_TRUE(resolver.ResolveConflict(provider).empty()) << "the first conflict is not a live key";
    provider.SetConflicts({{live, live}, {other, other}});
    EXPECT_EQ(ThrownMessage([&] { resolver.ResolveConflict(provider); }), "Unsupported conflict in the client");
    provider.SetConflicts({{live, live}, {live, live}});
    EXPECT_EQ(ThrownMessage([&] { resolver.ResolveConflict(provider); }), "Unsupported conflict in the logstore");
    EXPECT_FALSE(resolver.GetFilter());
}

TEST(V3FileNodeConflictsTest, OurDeleteWinsElseTheirsOnGlobalMetadataOnly)
{
    const auto codec = FileMetadataKvHelperBase::CreateHelper(VolmarkV3);
    auto resolver = BuildFileNodeConflictResolver(VolmarkV3, nullptr, nullptr, codec.get());
    const FileId file(Version(NodeId(3), 9));
    const auto update = [&](KeyStoreOperation op, uint64_t size, uint32_t node)
    {
        return KeyValueUpdate{op, KeyValue(codec->CreateKey(file), codec->CreateValue(FileMetadata{size, 1, 2, {}})),
                              Version(NodeId(node), 4)};
    };
    using Op = KeyStoreOperation;
    struct Row
    {
        const char* what;
        Op ours, theirs;
        bool oursWins;
    };
    const Row rows[] = {
        {"our delete against their put", Op::Delete, Op::Put, true},
        {"our put against their delete", Op::Put, Op::Delete, false},
        {"put against put", Op::Put, Op::Put, false},
        {"delete against delete", Op::Delete, Op::Delete, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        LogCapture log("Conflicts.FileNode", LogLevel::Info);
        const KeyValueUpdate ours = update(r.ours, 10, 7), theirs = update(r.theirs, 20, 8);
        ConflictResolver provider;
        provider.SetOurUpdates({ours});
        provider.SetTheirUpdates({theirs});
        provider.SetConflicts({{ours, theirs}});
        const auto result = resolver->ResolveConflict(provider);
        ASSERT_EQ(result.size(), 1u);
        ASSERT_EQ(result[0].size(), 1u);
        const KeyValueUpdate& expected = r.oursWins ? ours : theirs;
        EXPECT_EQ(result[0][0].operation, expected.operation);
        const Tuple& value = result[0][0].keyValue.value;
        EXPECT_EQ(std::string(value.Data(), value.Size()),
                  std::string(expected.keyValue.value.Data(), expected.keyValue.value.Size()));
        EXPECT_EQ(result[0][0].version, Version::Zero);
        EXPECT_EQ(log.Count(std::string("Resolved file metadata conflict by using ") + (r.oursWins ? "our" : "their") +
                            " side: KeyValueUpdate"),
                  1u);
    }

    // A first conflict on another key is not ours, however many follow; two on metadata are refused.
    const KeyValueUpdate meta = update(Op::Put, 1, 7);
    const KeyValueUpdate local{Op::Put, KeyValue(codec->CreateLocalKey(NodeId(7), file), Tuple()), Version::Zero};
    ConflictResolver provider;
    provider.SetConflicts({{local, local}, {meta, meta}});
    EXPECT_TRUE(resolver->ResolveConflict(provider).empty());
    provider.SetConflicts({{meta, meta}, {local, local}});
    try
    {
        resolver->ResolveConflict(provider);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const ConflictException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Unsupported conflict in the filestore.");
        EXPECT_EQ(GetExceptionWrapper(e).GetArguments(), std::vector<std::string>{"2"});
    }
    EXPECT_FALSE(resolver->GetFilter());
    EXPECT_EQ(ThrownMessage([] { BuildFileNodeConflictResolver(VolmarkV3, nullptr, nullptr); }),
              "The file node resolver needs the file metadata codec");
}
