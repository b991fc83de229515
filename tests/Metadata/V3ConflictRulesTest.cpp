// The path-space resolver of format V3 volmarks on two replicas of one namespace: each side runs one
// namespace operation from a common base, both transactions are taken as the store hands them over (puts
// with their values, deletes with the deleted record's previous value), and the one resolved transaction is
// applied on our replica. Each case states the transaction, its order, the log line and the names left;
// every update carries the zero version and every forward record left passes its HMAC check.

#include <gtest/gtest.h>

#include "Metadata/FileAttributeKvHelperWrapper.h"
#include "Metadata/MetadataExceptions.h"
#include "Metadata/V3/FileSystemConflicts.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"
#include "V3NamespaceFixture.h"

using namespace NamespaceTest;

namespace
{
KeyValueUpdates Diff(const PathRecords& before, const PathRecords& after)
{
    KeyValueUpdates updates;
    for (const auto& [bytes, kv] : after)
    {
        auto old = before.find(bytes);
        if (old == before.end() || std::string(old->second.second.Data(), old->second.second.Size()) !=
                                       std::string(kv.second.Data(), kv.second.Size()))
            updates.push_back({KeyStoreOperation::Put, KeyValue(kv.first, kv.second), Version(NodeId(1), 1)});
    }
    for (const auto& [bytes, kv] : before)
        if (!after.count(bytes))
            updates.push_back({KeyStoreOperation::Delete, KeyValue(kv.first, kv.second), Version(NodeId(1), 1)});
    return updates;
}

class V3ConflictRulesTest : public ::testing::Test
{
protected:
    V3ConflictRulesTest()
        : ours(NodeId(7)), theirs(NodeId(8), &ours.rootKey),
          attributes(VolmarkV3, ours.crypto.get(), std::make_unique<NullDataStreamReader>()),
          resolver(ours.paths.get(), &attributes)
    {
    }

    EntryKey Make(const std::string& name, FsEntry::Type type = FsEntry::File)
    {
        const EntryKey key = ours.Create(ours.root, name, type);
        theirs.Apply(ours.Records());
        return key;
    }

    ConflictResolver Provider(const KeyValueUpdates& our, const KeyValueUpdates& their) const
    {
        std::vector<Conflict> conflicts;
        for (const auto& o : our)
            for (const auto& t : their)
                if (o.keyValue.key.Compare(t.keyValue.key) == 0)
                    conflicts.push_back({o, t});
        ConflictResolver provider;
        provider.SetOurUpdates(KeyValueUpdates(our));
        provider.SetTheirUpdates(KeyValueUpdates(their));
        provider.SetConflicts(std::move(conflicts));
        return provider;
    }

    // One operation per side from the common base; the resolution is applied over our replica, whose own
    // transaction is already in place, as the store does.
    KeyValueUpdates Resolve(const std::function<void(V3Namespace&)>& our,
                            const std::function<void(V3Namespace&)>& their)
    {
        const PathRecords base = ours.Records();
        our(ours);
        their(theirs);
        const ConflictResolver provider = Provider(Diff(base, ours.Records()), Diff(base, theirs.Records()));
        EXPECT_FALSE(provider.GetConflicts().empty()) << "the two operations must meet on a key";
        const ResolvedTransactions result = resolver.ResolveConflict(provider);
        EXPECT_EQ(result.size(), 1u);
        if (result.size() != 1)
            return {};
        auto batch = ours.store->CreateWriteBatch();
        for (const auto& u : result[0])
        {
            EXPECT_EQ(u.version, Version::Zero);
            if (u.operation == KeyStoreOperation::Put)
                batch->Put(u.keyValue.key, u.keyValue.value);
            else
                batch->Delete(u.keyValue.key);
        }
        ours.store->Commit(batch);
        for (const auto& [bytes, kv] : ours.Records())
            if (V3::PathKvHelper::IsFwdKey(kv.first))
            {
                FileId parent;
                std::string name;
                EntryKey entry;
                EXPECT_NO_THROW(ours.paths->ParseFwdKeyValue(kv.first, kv.second, &parent, &name, &entry));
            }
        return result[0];
    }

    std::map<std::string, FileId> Names()
    {
        std::map<std::string, FileId> names;
        for (const auto& item : ours.M().QueryDir(LinkId(ours.root)))
            names[item.name] = item.fileId;
        return names;
    }

    V3Namespace ours;
    V3Namespace theirs;
    FileAttributeKvHelperWrapper attributes;
    V3::FileSystemConflicts resolver;
};

FileSystemManagerBase::MoveEntryParams Rename(const FileId& root, const std::string& from, const std::string& to,
                                              const EntryKey& moved)
{
    FileSystemManagerBase::MoveEntryParams params;
    params.srcParent = LinkId(root);
    params.dstParent = LinkId(root);
    params.moved = {moved.linkId, moved.fileId, moved.type};
    params.srcPath = boost::filesystem::path("/") / from;
    params.dstPath = boost::filesystem::path("/") / to;
    return params;
}
} // namespace

TEST_F(V3ConflictRulesTest, SameRenameInCaseOnBothSidesIsIncidental)
{
    const EntryKey a = Make("report");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    const auto result = Resolve([&](V3Namespace& ns) { ns.M().MoveEntry(Rename(ns.root, "report", "Report", a)); },
                                [&](V3Namespace& ns) { ns.M().MoveEntry(Rename(ns.root, "report", "REPORT", a)); });
    ASSERT_EQ(result.size(), 2u) << "their forward and backward values, nothing else";
    for (const auto& u : result)
        EXPECT_EQ(u.operation, KeyStoreOperation::Put);
    EXPECT_EQ(log.Count("Using their value in incidental conflict for "), 2u);
    EXPECT_EQ(Names(), (std::map<std::string, FileId>{{"REPORT", a.fileId}})) << "their form of the name";
}

TEST_F(V3ConflictRulesTest, TwoNewEntriesUnderOneNameRenameOurs)
{
    EntryKey mine, yours;
    ours.M().ShareGranted(Make("dir", FsEntry::Dir).fileId, Uuid{});
    theirs.Apply(ours.Records());
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    const auto result = Resolve(
        [&](V3Namespace& ns)
        {
            mine = ns.Create(ns.root, "a.txt");
            ns.M().ShareGranted(mine.fileId, Uuid{{1}});
        },
        [&](V3Namespace& ns) { yours = ns.Create(ns.root, "A.TXT"); });
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0].keyValue.key.Compare(ours.paths->MakeFwdKey(ours.root, "a.txt")), 0) << "their record first";
    EXPECT_EQ(result[1].keyValue.key.Compare(ours.paths->MakeFwdKey(ours.root, "a.txt_conflicted")), 0);
    EXPECT_EQ(result[2].keyValue.key.Compare(V3::PathKvHelper::MakeBwdKey(yours.fileId)), 0) << "their other updates";
    EXPECT_EQ(result[3].keyValue.key.Compare(V3::PathKvHelper::MakeBwdKey(mine.fileId)), 0)
        << "our backward record names the new name";
    EXPECT_EQ(log.Count("Resolved name conflict by renaming our entry ("), 1u);
    EXPECT_EQ(Names(), (std::map<std::string, FileId>{
                           {"A.TXT", yours.fileId}, {"a.txt_conflicted", mine.fileId}, {"dir", Names().at("dir")}}));
    std::string name;
    FileId parent;
    ASSERT_TRUE(ours.M().TryGetEntryInfo(mine.fileId, {}, &parent, &name));
    EXPECT_EQ(name, "a.txt_conflicted");
    EXPECT_EQ(ours.crypto->GetFwdCryptoKey(mine.linkId), mine.key) << "the renamed entry keeps its key";
    std::vector<Uuid> shares;
    EXPECT_TRUE(ours.M().GetSharedTo(mine.fileId, &shares));
    EXPECT_EQ(shares, std::vector<Uuid>{Uuid{{1}}}) << "and its shares";
}

TEST_F(V3ConflictRulesTest, NameConflictWithoutOurBackwardRecordIsRefused)
{
    const PathRecords base = ours.Records();
    ours.Create(ours.root, "a");
    theirs.Create(theirs.root, "a");
    KeyValueUpdates our = Diff(base, ours.Records());
    std::erase_if(our, [](const KeyValueUpdate& u) { return V3::PathKvHelper::IsBwdKey(u.keyValue.key); });
    const ConflictResolver provider = Provider(our, Diff(base, theirs.Records()));
    try
    {
        resolver.ResolveConflict(provider);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const ConflictException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Unsupported conflict in the path manager.");
        EXPECT_EQ(GetExceptionWrapper(e).GetArguments(),
                  std::vector<std::string>{"Trying to resolve conflict in PATH_FWD space but no PATH_BWD key could be "
                                           "found in the same update batch!"});
    }
}

TEST_F(V3ConflictRulesTest, DefaultRuleDeletingSideWinsElseTheirs)
{
    // Our delete against their rename: we deleted a backward record, so our side wins whole.
    const EntryKey a = Make("a");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    auto result = Resolve([&](V3Namespace& ns) { ns.M().DeleteEntry(a.linkId, a.fileId, FsEntry::File); },
                          [&](V3Namespace& ns) { ns.M().MoveEntry(Rename(ns.root, "a", "b", a)); });
    EXPECT_EQ(log.Count("Resolved default conflict by using our side: "), 1u);
    EXPECT_TRUE(Names().empty()) << "their new name is deleted with every other key of theirs";
    theirs.Apply(ours.Records());

    // Our rename against their delete: their side wins, and our new name goes too.
    const EntryKey b = Make("b");
    result = Resolve([&](V3Namespace& ns) { ns.M().MoveEntry(Rename(ns.root, "b", "c", b)); },
                     [&](V3Namespace& ns) { ns.M().DeleteEntry(b.linkId, b.fileId, FsEntry::File); });
    EXPECT_EQ(log.Count("Resolved default conflict by using their side: "), 1u);
    EXPECT_TRUE(Names().empty());
    // The loser's three keys (old name, new name, backward record) are deleted first, then the winner's two
    // deletes (which carry their previous values) follow.
    ASSERT_EQ(result.size(), 5u);
    for (size_t i = 0; i < result.size(); ++i)
    {
        EXPECT_EQ(result[i].operation, KeyStoreOperation::Delete);
        EXPECT_EQ(result[i].keyValue.value.IsEmpty(), i < 3) << i;
    }
    theirs.Apply(ours.Records());

    // Neither deletes: a rename to different names on both sides is no incidental conflict, theirs wins.
    const EntryKey c = Make("c");
    result = Resolve([&](V3Namespace& ns) { ns.M().MoveEntry(Rename(ns.root, "c", "mine", c)); },
                     [&](V3Namespace& ns) { ns.M().MoveEntry(Rename(ns.root, "c", "yours", c)); });
    EXPECT_EQ(log.Count("Resolved default conflict by using their side: "), 2u);
    EXPECT_EQ(Names(), (std::map<std::string, FileId>{{"yours", c.fileId}}));
}

TEST_F(V3ConflictRulesTest, KeysOutsideThePathSpace)
{
    const FileId file(Version(NodeId(7), 5));
    const Tuple attr = attributes.MakeAttributeKey(FsEntryAttribute{file, "user.tag", 0});
    const KeyValueUpdate ourAttr{KeyStoreOperation::Put, KeyValue(attr, Tuple::Make(uint8_t(1))),
                                 Version(NodeId(1), 1)};
    const KeyValueUpdate theirAttr{KeyStoreOperation::Put, KeyValue(attr, Tuple::Make(uint8_t(2))),
                                   Version(NodeId(2), 1)};
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    auto result = resolver.ResolveConflict(Provider({ourAttr}, {theirAttr}));
    ASSERT_EQ(result.size(), 1u) << "attribute conflicts go to the default rule";
    ASSERT_EQ(result[0].size(), 2u);
    EXPECT_EQ(result[0][0].operation, KeyStoreOperation::Delete);
    EXPECT_EQ(result[0][1].keyValue.value.Compare(theirAttr.keyValue.value), 0);
    EXPECT_EQ(log.Count("Resolved default conflict by using their side: "), 1u);

    const KeyValueUpdate other{KeyStoreOperation::Put, KeyValue(Tuple::Make(uint8_t(131), file), Tuple()),
                               Version(NodeId(1), 1)};
    EXPECT_TRUE(resolver.ResolveConflict(Provider({other}, {other})).empty());
    const auto filter = resolver.GetFilter();
    EXPECT_TRUE(filter(ours.paths->MakeBwdKey(file)));
    EXPECT_FALSE(filter(other.keyValue.key));
}
