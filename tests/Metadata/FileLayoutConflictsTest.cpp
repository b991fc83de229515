// Conflicts of live layout records of volmarks below VolmarkV4 over the real V3 layout codec: who wins,
// the garbage marker of the loser, the three batches and their zero versions, and the refusals.

#include <gtest/gtest.h>

#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/MetadataExceptions.h"
#include "Metadata/V3/FileLayoutConflicts.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace ObjectLayout;

namespace
{
const FileId FILE_ID(Version(NodeId(7), 0x0102));
const FileId OTHER_FILE(Version(NodeId(7), 0x0103));
const Version STAMP(NodeId(2), 5);

Uuid Filled(uint8_t byte)
{
    Uuid id;
    std::fill(std::begin(id.data), std::end(id.data), byte);
    return id;
}

const Pointer OURS(Filled(0xaa), Pointer::BlockInfo{89, 5}, Version(NodeId(1), 7));
const Pointer THEIRS(Filled(0xbb), Pointer::DescriptorInfo{0, 125}, Version(NodeId(2), 9));
const Pointer EARLIER(Filled(0xcc), Pointer::BlockInfo{89, 4}, Version(NodeId(1), 3));

class Fixture
{
public:
    Fixture() : codec(LayoutKvHelperBase::CreateHelper(VolmarkV3)), resolver(capture.GetLogger(), codec) {}

    KeyValueUpdate Update(KeyStoreOperation operation, const FileId& file, const std::optional<Pointer>& pointer) const
    {
        KeyValueUpdate update;
        update.operation = operation;
        update.keyValue = KeyValue(codec->MakeLiveKey(file), pointer ? codec->MakeRootPointerValue(*pointer) : Tuple());
        update.version = STAMP;
        return update;
    }
    KeyValueUpdate Other(uint8_t tag) const
    {
        KeyValueUpdate update;
        update.keyValue = KeyValue(Tuple::Make(uint8_t(9), tag), Tuple::Make(tag));
        update.version = STAMP;
        return update;
    }
    KeyValueUpdate Marker(const FileId& file, const Pointer& pointer) const
    {
        KeyValueUpdate update;
        update.keyValue = KeyValue(codec->MakeGarbageKey(file, pointer), codec->MakeGarbageValue(pointer));
        return update;
    }

    LogCapture capture{"Conflicts.FileLayout"};
    std::shared_ptr<const LayoutKvHelperBase> codec;
    V3::FileLayoutConflicts resolver;
};

void ExpectSame(const KeyValueUpdates& actual, const KeyValueUpdates& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_EQ(actual[i].operation, expected[i].operation) << what << " " << i;
        EXPECT_EQ(actual[i].keyValue.key.ToPrettyString(), expected[i].keyValue.key.ToPrettyString())
            << what << " " << i;
        EXPECT_EQ(actual[i].keyValue.value.ToPrettyString(), expected[i].keyValue.value.ToPrettyString())
            << what << " " << i;
        EXPECT_EQ(actual[i].version, Version::Zero) << what << " " << i;
    }
}
} // namespace

TEST(FileLayoutConflictsTest, OurDeleteWinsElseTheirsAndTheLoserIsMarked)
{
    using Op = KeyStoreOperation;
    struct Case
    {
        const char* name;
        Op ours;
        std::optional<Pointer> oursPointer;
        Op theirs;
        std::optional<Pointer> theirsPointer;
        bool oursWins;
        // The pointer of the marker; none when the loser holds no pointer.
        std::optional<Pointer> marked;
    };
    const Case cases[] = {
        {"put against put", Op::Put, OURS, Op::Put, THEIRS, false, OURS},
        {"the same root on both sides", Op::Put, OURS, Op::Put, OURS, false, OURS},
        {"our delete against their put", Op::Delete, EARLIER, Op::Put, THEIRS, true, THEIRS},
        {"our put against their delete", Op::Put, OURS, Op::Delete, EARLIER, false, OURS},
        {"both delete, theirs with its old root", Op::Delete, std::nullopt, Op::Delete, EARLIER, true, EARLIER},
        {"both delete, without values", Op::Delete, std::nullopt, Op::Delete, std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        ConflictResolver provider;
        KeyValueUpdate ours = f.Update(c.ours, FILE_ID, c.oursPointer);
        KeyValueUpdate theirs = f.Update(c.theirs, FILE_ID, c.theirsPointer);
        provider.SetConflicts({Conflict{ours, theirs}});
        provider.SetOurUpdates({ours, f.Other(1)});
        provider.SetTheirUpdates({f.Other(2), theirs, f.Other(3)});

        ResolvedTransactions resolved = f.resolver.ResolveConflict(provider);
        ASSERT_EQ(resolved.size(), 3u);
        ExpectSame(resolved[0], {f.Other(2), f.Other(3)}, "their other updates");
        ExpectSame(resolved[1], c.marked ? KeyValueUpdates{f.Marker(FILE_ID, *c.marked)} : KeyValueUpdates{}, "marker");
        ExpectSame(resolved[2], {c.oursWins ? ours : theirs}, "winner");
        EXPECT_EQ(f.capture.Count("Resolving single conflict in ROOT_SPACE_LAYOUT::SUB_SPACE_ACTIVE key-range",
                                  LogLevel::Warning),
                  1u);
        EXPECT_EQ(f.capture.Count(std::string("Resolved root pointer conflict by using ") +
                                      (c.oursWins ? "our" : "their") + " side: KeyValueUpdate2(",
                                  LogLevel::Info),
                  1u);
        EXPECT_EQ(f.capture.Count("Marking losing side for GC: Pointer(", LogLevel::Info), c.marked ? 1u : 0u);
    }
}

TEST(FileLayoutConflictsTest, OtherKeysAreNotOursAndMixedBatchesAreRefused)
{
    Fixture f;
    const KeyValueUpdate live = f.Update(KeyStoreOperation::Put, FILE_ID, OURS);
    const KeyValueUpdate liveTheirs = f.Update(KeyStoreOperation::Put, FILE_ID, THEIRS);
    const KeyValueUpdate secondLive = f.Update(KeyStoreOperation::Put, OTHER_FILE, OURS);
    const KeyValueUpdate garbage = f.Marker(FILE_ID, OURS);
    struct Case
    {
        const char* name;
        std::vector<Conflict> conflicts;
        const char* failure;
        const char* detail;
    };
    const Case cases[] = {
        {"a garbage marker first", {{garbage, garbage}, {live, liveTheirs}}, nullptr, nullptr},
        {"two live roots",
         {{live, liveTheirs}, {secondLive, secondLive}},
         "Unsupported conflict in the logstore",
         "Multiple conflicting active roots detected in one batch."},
        {"a live root, then another key",
         {{live, liveTheirs}, {garbage, garbage}},
         "Unsupported conflict in the client",
         "Only root pointer conflicts are supported in the client!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConflictResolver provider;
        provider.SetConflicts(std::vector<Conflict>(c.conflicts));
        if (!c.failure)
        {
            EXPECT_TRUE(f.resolver.ResolveConflict(provider).empty());
            continue;
        }
        try
        {
            f.resolver.ResolveConflict(provider);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const ConflictException& e)
        {
            EXPECT_STREQ(GetExceptionInnerWhat(e), c.failure);
            EXPECT_EQ(GetExceptionWrapper(e).GetArguments(), std::vector<std::string>{c.detail});
        }
    }
    EXPECT_FALSE(static_cast<bool>(f.resolver.GetFilter()));
}
