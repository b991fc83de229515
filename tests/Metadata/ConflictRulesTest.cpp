// The path-space resolver on two replicas of one namespace: each side runs one namespace operation, both
// transactions are taken as the store hands them over (puts with their values, deletes with the deleted
// record's previous value), the resolution replaces both on our replica, and the result is checked
// against the rule of its line of the outcome table: the transactions, their order, the log line, and
// the invariants (every forward record passes its HMAC check, an entry vanishes only where a side
// deleted it, a "_conflicted" entry keeps its ids and keys).

#include <gtest/gtest.h>

#include <map>

#include "Metadata/FileSystemConflicts.h"
#include "Metadata/V4/FileSystemConflicts.h"
#include "NamespaceFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace NamespaceTest;

namespace
{
using Records = std::map<std::string, std::pair<Tuple, Tuple>>;

// The forward and reference records of a replica, by key bytes.
Records Snapshot(Namespace& ns)
{
    Records records;
    auto it =
        ns.store->GetIterator(KeyRangeQuery(NodeKvHelper::MakeKeyRange(), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
    {
        const ConstTuple key = it->GetKey();
        if (NodeKvHelper::FwdBase::CheckKey(key) ||
            (key.ElementCount() > 2 && key.Get(2).ScalarAsUint64() == NodeKvHelper::MetaRefSubSpace))
            records[std::string(key.Data(), key.Size())] = {Tuple(key), Tuple(it->GetValue())};
    }
    return records;
}

// What one operation did to the forward records, as the store gives it to a resolver.
KeyValueUpdates Diff(const Records& before, const Records& after)
{
    KeyValueUpdates updates;
    for (const auto& [bytes, kv] : after)
    {
        if (!NodeKvHelper::FwdBase::CheckKey(kv.first))
            continue;
        auto old = before.find(bytes);
        if (old == before.end() || old->second.second.Compare(kv.second) != 0)
            updates.push_back({KeyStoreOperation::Put, KeyValue(kv.first, kv.second), Version(NodeId(1), 1)});
    }
    for (const auto& [bytes, kv] : before)
        if (NodeKvHelper::FwdBase::CheckKey(kv.first) && !after.count(bytes))
            updates.push_back({KeyStoreOperation::Delete, KeyValue(kv.first, kv.second), Version(NodeId(1), 1)});
    return updates;
}

// The resolver of the replica's format.
std::unique_ptr<FileSystemConflictsBase> MakeResolver(Namespace& ns)
{
    if (ns.version <= VolmarkV4)
        return std::make_unique<V4::FileSystemConflicts>(ns.crypto.get(), ns.nodeKv.get());
    return std::make_unique<FileSystemConflicts>(ns.crypto.get(), ns.nodeKv.get());
}

// A forward record of the replica's format built by its resolver.
KeyValue MakeRecord(Namespace& ns, const FileId& parent, const EntryKey& entry, const std::string& name,
                    const std::string& target)
{
    if (ns.version <= VolmarkV4)
        return V4::FileSystemConflicts(ns.crypto.get(), ns.nodeKv.get())
            .CreatePathKeyValue(parent, entry, name, target);
    return FileSystemConflicts(ns.crypto.get(), ns.nodeKv.get())
        .CreatePathKeyValue(parent, entry, std::nullopt, name, target);
}

void Apply(Namespace& ns, const Records& records)
{
    auto batch = ns.store->CreateWriteBatch();
    for (const auto& [bytes, kv] : Snapshot(ns))
        batch->Delete(kv.first);
    for (const auto& [bytes, kv] : records)
        batch->Put(kv.first, kv.second);
    ns.store->Commit(batch);
}

class ConflictRulesTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ConflictRulesTest() : ours(GetParam(), nullptr, NodeId(7)), theirs(GetParam(), nullptr, NodeId(8), &ours.rootKeys)
    {
        ours.M().Start(nullptr);
        theirs.M().Start(nullptr);
    }

    EntryKey Make(const LinkId& parent, const std::string& name, FsEntry::Type type = FsEntry::File,
                  std::optional<std::string> target = std::nullopt)
    {
        FileSystemManagerBase::CreateEntryParams params{type, parent, name, std::move(target), std::nullopt};
        const EntryKey key = ours.M().Create(params);
        Apply(theirs, Snapshot(ours));
        return key;
    }
    static void Move(Namespace& ns, const LinkId& from, const std::string& oldName, const LinkId& to,
                     const std::string& newName, const EntryKey& moved)
    {
        FileSystemManagerBase::MoveEntryParams params;
        params.srcParent = from;
        params.dstParent = to;
        params.moved = {moved.linkId, moved.fileId, moved.type};
        params.srcPath = boost::filesystem::path("/") / oldName;
        params.dstPath = boost::filesystem::path("/") / newName;
        ns.M().MoveEntry(params);
    }
    static EntryKey Create(Namespace& ns, const LinkId& parent, const std::string& name,
                           FsEntry::Type type = FsEntry::File)
    {
        return ns.M().Create({type, parent, name, std::nullopt, std::nullopt});
    }

    // Runs one operation per side from the common base and resolves; the base is our replica's records.
    ResolvedTransactions Resolve(const std::function<void(Namespace&)>& our,
                                 const std::function<void(Namespace&)>& their)
    {
        base = Snapshot(ours);
        our(ours);
        their(theirs);
        ourUpdates = Diff(base, Snapshot(ours));
        theirUpdates = Diff(base, Snapshot(theirs));
        std::vector<Conflict> conflicts;
        for (const auto& o : ourUpdates)
            for (const auto& t : theirUpdates)
                if (o.keyValue.key.Compare(t.keyValue.key) == 0)
                    conflicts.push_back({o, t});
        EXPECT_FALSE(conflicts.empty()) << "the two operations must meet on a key";
        ConflictResolver provider;
        provider.SetOurUpdates(KeyValueUpdates(ourUpdates));
        provider.SetTheirUpdates(KeyValueUpdates(theirUpdates));
        provider.SetConflicts(std::move(conflicts));
        const ResolvedTransactions result = MakeResolver(ours)->ResolveConflict(provider);
        // The resolution replaces both transactions on our replica.
        Records state = base;
        for (const auto& transaction : result)
            for (const auto& u : transaction)
            {
                const std::string bytes(u.keyValue.key.Data(), u.keyValue.key.Size());
                if (u.operation == KeyStoreOperation::Put)
                    state[bytes] = {u.keyValue.key, u.keyValue.value};
                else
                    state.erase(bytes);
            }
        // Reference records of both sides come along unchanged: the resolver leaves them to the store.
        for (auto* side : {&ours, &theirs})
            for (const auto& [bytes, kv] : Snapshot(*side))
                if (!NodeKvHelper::FwdBase::CheckKey(kv.first))
                    state.emplace(bytes, kv);
        Apply(ours, state);
        CheckInvariants();
        return result;
    }

    void CheckInvariants()
    {
        std::set<FileId> deleted;
        for (const auto* updates : {&ourUpdates, &theirUpdates})
        {
            std::set<FileId> put;
            for (const auto& u : *updates)
                if (u.operation == KeyStoreOperation::Put)
                    put.insert(ours.nodeKv->Fwd().ParseINodeId(u.keyValue.value));
            for (const auto& u : *updates)
                if (u.operation != KeyStoreOperation::Put)
                {
                    const FileId id = ours.nodeKv->Fwd().ParseINodeId(u.keyValue.value);
                    if (!put.count(id))
                        deleted.insert(id);
                }
        }
        std::set<FileId> present;
        for (const auto& [bytes, kv] : Snapshot(ours))
        {
            if (!NodeKvHelper::FwdBase::CheckKey(kv.first))
                continue;
            FsEntry::Type type;
            LinkId parent, link;
            std::string name;
            EXPECT_NO_THROW(ours.M().TryGetDecryptedEntryInfo(kv.first, kv.second, &type, &parent, &name, &link))
                << "every record decrypts and hashes to its key";
            present.insert(ours.nodeKv->Fwd().ParseINodeId(kv.second));
        }
        for (const auto& [bytes, kv] : base)
            if (NodeKvHelper::FwdBase::CheckKey(kv.first))
            {
                const FileId id = ours.nodeKv->Fwd().ParseINodeId(kv.second);
                EXPECT_TRUE(present.count(id) || deleted.count(id)) << "entry " << id << " vanished";
            }
    }

    // The names in a directory of our replica after the resolution.
    std::set<std::string> Names(const LinkId& dir)
    {
        std::set<std::string> names;
        for (const auto& item : ours.M().QueryDir(dir))
            names.insert(item.name);
        return names;
    }
    LinkId LinkOf(const LinkId& dir, const std::string& name)
    {
        for (const auto& item : ours.M().QueryDir(dir))
            if (item.name == name)
                return item.linkId;
        return LinkId();
    }

    Namespace ours;
    Namespace theirs;
    Records base;
    KeyValueUpdates ourUpdates, theirUpdates;
    const LinkId root{FsConstants::GetRootId()};
};

size_t Count(const ResolvedTransactions& result)
{
    size_t n = 0;
    for (const auto& t : result)
        n += t.size();
    return n;
}
} // namespace

TEST_P(ConflictRulesTest, PutPutOfTwoEntriesRenamesOurs)
{
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    EntryKey mine, yours;
    const auto result = Resolve([&](Namespace& ns) { mine = Create(ns, root, "report.txt"); },
                                [&](Namespace& ns) { yours = Create(ns, root, "Report.txt"); });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].size(), 1u);
    EXPECT_EQ(result[1].size(), 1u);
    EXPECT_EQ(result[1][0].version, Version::Zero);
    EXPECT_EQ(Names(root), (std::set<std::string>{"Report.txt", "report.txt_conflicted"}));
    EXPECT_EQ(LinkOf(root, "report.txt_conflicted"), mine.linkId) << "the renamed entry keeps its ids";
    EXPECT_EQ(ours.crypto->GetFwdCryptoKey(mine.linkId), mine.key) << "and its keys";
    EXPECT_EQ(log.Count("Resolved conflicting names by creating _conflicted entry"), 1u);
}

TEST_P(ConflictRulesTest, PutPutOfOneEntryKeepsTheirRecordAndEitherShare)
{
    const EntryKey f = Make(root, "f");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    const auto result = Resolve([&](Namespace& ns) { ns.M().ShareGranted(f.linkId.ToFileId(), {}); },
                                [&](Namespace& ns) { Move(ns, root, "f", root, "F", f); });
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0].size(), 1u);
    EXPECT_TRUE(ours.nodeKv->Fwd().ParseShared(result[0][0].keyValue.value));
    EXPECT_EQ(Names(root), std::set<std::string>{"F"});
    EXPECT_EQ(log.Count("Using their value in incidental conflict for "), 1u);
}

TEST_P(ConflictRulesTest, PutDelete)
{
    // Same entry: the deleting side wins.
    const EntryKey f = Make(root, "f");
    auto result = Resolve([&](Namespace& ns) { ns.M().ShareGranted(f.linkId.ToFileId(), {}); },
                          [&](Namespace& ns) { ns.M().DeleteEntry(f.linkId, f.fileId, FsEntry::File); });
    EXPECT_TRUE(Names(root).empty());
    Apply(theirs, Snapshot(ours));

    // Different entries on one key (ours deleted and made again under the name): both puts stay.
    const EntryKey g = Make(root, "g");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    EntryKey again;
    result = Resolve(
        [&](Namespace& ns)
        {
            ns.M().DeleteEntry(g.linkId, g.fileId, FsEntry::File);
            again = Create(ns, root, "g");
        },
        [&](Namespace& ns) { ns.M().DeleteEntry(g.linkId, g.fileId, FsEntry::File); });
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0][0].operation, KeyStoreOperation::Put);
    EXPECT_EQ(LinkOf(root, "g"), again.linkId);
    EXPECT_EQ(log.Count("Resolved trivial put-delete conflict by keeping updates from sides"), 1u);
}

TEST_P(ConflictRulesTest, MovePutOnOneNameRenamesOursWithItsDelete)
{
    const EntryKey a = Make(root, "a");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    const auto result = Resolve([&](Namespace& ns) { Move(ns, root, "a", root, "b", a); },
                                [&](Namespace& ns) { Create(ns, root, "b"); });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(Names(root), (std::set<std::string>{"b", "b_conflicted"}));
    EXPECT_EQ(LinkOf(root, "b_conflicted"), a.linkId);
    EXPECT_EQ(log.Count("Resolved conflicting names by creating _conflicted entry"), 1u);
}

TEST_P(ConflictRulesTest, MoveDelete)
{
    // Same entry: the delete wins and our destination is deleted.
    const EntryKey a = Make(root, "a");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    auto result = Resolve([&](Namespace& ns) { Move(ns, root, "a", root, "z", a); },
                          [&](Namespace& ns) { ns.M().DeleteEntry(a.linkId, a.fileId, FsEntry::File); });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[1][0].operation, KeyStoreOperation::Delete);
    EXPECT_TRUE(Names(root).empty());
    EXPECT_EQ(log.Count("Resolved move-delete conflict by deleting (winning side is theirs)."), 1u);
}

TEST_P(ConflictRulesTest, MoveMove)
{
    // The same entry to two targets: their side whole, our destination deleted.
    const EntryKey a = Make(root, "a");
    const EntryKey d = Make(root, "d", FsEntry::Dir);
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    auto result = Resolve([&](Namespace& ns) { Move(ns, root, "a", root, "mine", a); },
                          [&](Namespace& ns) { Move(ns, root, "a", d.linkId, "theirs", a); });
    EXPECT_EQ(Names(root), std::set<std::string>{"d"});
    EXPECT_EQ(Names(d.linkId), std::set<std::string>{"theirs"});
    EXPECT_EQ(log.Count("Resolved move conflict (to different targets) by getting their updates and deleting ours"),
              1u);
    Apply(theirs, Snapshot(ours));

    // A swap of names: both destination puts, no delete of theirs.
    const EntryKey x = Make(root, "x");
    const EntryKey y = Make(root, "y");
    result = Resolve([&](Namespace& ns) { Move(ns, root, "x", root, "y", x); },
                     [&](Namespace& ns) { Move(ns, root, "y", root, "x", y); });
    EXPECT_EQ(log.Count("Resolved a trivial move conflict by keeping updates from both sides"), 1u);
    EXPECT_EQ(LinkOf(root, "y"), x.linkId);
    EXPECT_EQ(LinkOf(root, "x"), y.linkId);
    Apply(theirs, Snapshot(ours));

    // Two entries moved to one name: theirs keeps it, ours is renamed, both sources go.
    const EntryKey p = Make(root, "p");
    const EntryKey q = Make(root, "q");
    result = Resolve([&](Namespace& ns) { Move(ns, root, "p", d.linkId, "same", p); },
                     [&](Namespace& ns) { Move(ns, root, "q", d.linkId, "same", q); });
    EXPECT_EQ(LinkOf(d.linkId, "same"), q.linkId);
    EXPECT_EQ(LinkOf(d.linkId, "same_conflicted"), p.linkId);
    EXPECT_EQ(Names(root).count("p") + Names(root).count("q"), 0u);
}

TEST_P(ConflictRulesTest, DeleteDeleteAndOtherTakeTheDefault)
{
    const EntryKey a = Make(root, "a");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    const auto result = Resolve([&](Namespace& ns) { ns.M().DeleteEntry(a.linkId, a.fileId, FsEntry::File); },
                                [&](Namespace& ns) { ns.M().DeleteEntry(a.linkId, a.fileId, FsEntry::File); });
    EXPECT_EQ(result.size(), 1u);
    EXPECT_EQ(log.Count("Resolved default conflict by using their side: "), 1u);
    EXPECT_TRUE(Names(root).empty());
}

TEST_P(ConflictRulesTest, DeletesWithoutTheirPreviousValueNameNoEntry)
{
    // A delete update without the deleted record's value names no entry: the resolver neither crashes nor
    // takes it for the entry the other side wrote.
    const EntryKey f = Make(root, "f");
    ConflictResolver provider;
    const Tuple key = NodeKvHelper::FwdBase::MakeKey(root, ours.M().MakeHmac(root, "f").ToMemRange());
    Records state = Snapshot(ours);
    const Tuple value = state.at(std::string(key.Data(), key.Size())).second;
    KeyValueUpdate put{KeyStoreOperation::Put, KeyValue(key, value), Version(NodeId(1), 1)};
    KeyValueUpdate del{KeyStoreOperation::Delete, KeyValue(key, Tuple()), Version(NodeId(2), 1)};
    provider.SetOurUpdates({put});
    provider.SetTheirUpdates({del});
    provider.SetConflicts({{put, del}});
    const auto result = MakeResolver(ours)->ResolveConflict(provider);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0][0].operation, KeyStoreOperation::Put) << "treated as two entries: the put stays";
    (void)f;
}

TEST_P(ConflictRulesTest, MovePutOfOneEntryOfAnotherTypeWritesNoEmptyKey)
{
    // Our move of a file onto a name where their side put a link of the same id: no case match, so one side
    // wins whole instead of a put of an empty key.
    const EntryKey a = Make(root, "a");
    const auto resolver = MakeResolver(ours);
    EntryKey asLink = a;
    asLink.type = FsEntry::Link;
    const KeyValue theirRecord = MakeRecord(ours, root.ToFileId(), asLink, "b", "target");
    const Records before = Snapshot(ours);
    Move(ours, root, "a", root, "b", a);
    const KeyValueUpdates mine = Diff(before, Snapshot(ours));
    const KeyValueUpdate theirPut{KeyStoreOperation::Put, theirRecord, Version(NodeId(2), 1)};
    std::vector<Conflict> conflicts;
    for (const auto& u : mine)
        if (u.keyValue.key.Compare(theirRecord.key) == 0)
            conflicts.push_back({u, theirPut});
    ASSERT_EQ(conflicts.size(), 1u);
    ConflictResolver provider;
    provider.SetOurUpdates(KeyValueUpdates(mine));
    provider.SetTheirUpdates({theirPut});
    provider.SetConflicts(std::move(conflicts));
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    const auto result = resolver->ResolveConflict(provider);
    ASSERT_FALSE(result.empty());
    for (const auto& t : result)
        for (const auto& u : t)
            EXPECT_FALSE(u.keyValue.key.IsEmpty());
    EXPECT_EQ(log.Count("Resolved default conflict by using our side: "), 1u) << "the side with the delete wins";
}

TEST_P(ConflictRulesTest, MovePutRules)
{
    // Their new entry where our move left: different entries, every put stays.
    const EntryKey a = Make(root, "a");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    EntryKey fresh;
    auto result = Resolve([&](Namespace& ns) { Move(ns, root, "a", root, "x", a); },
                          [&](Namespace& ns)
                          {
                              ns.M().DeleteEntry(a.linkId, a.fileId, FsEntry::File);
                              fresh = Create(ns, root, "a");
                          });
    EXPECT_EQ(log.Count("Resolved trivial move-put conflict by keeping updates from sides"), 1u);
    EXPECT_EQ(LinkOf(root, "x"), a.linkId);
    EXPECT_EQ(LinkOf(root, "a"), fresh.linkId);
    Apply(theirs, Snapshot(ours));

    // Our share mark against their move of the entry: their side whole, our shared flag carried over.
    result = Resolve([&](Namespace& ns) { ns.M().ShareGranted(a.linkId.ToFileId(), {}); },
                     [&](Namespace& ns) { Move(ns, root, "x", root, "z", a); });
    EXPECT_EQ(log.Count("Resolved move-put conflict by getting their updates (winning operation is move)."), 1u);
    EXPECT_EQ(log.Count("On detected conflict transfering shared flag on winning side: "), 1u);
    EXPECT_EQ(LinkOf(root, "z"), a.linkId);
    EXPECT_TRUE(ours.M().GetSharedTo(a.linkId.ToFileId(), nullptr));
}

TEST_P(ConflictRulesTest, MoveDeleteOfDifferentEntriesKeepsTheMove)
{
    const EntryKey a = Make(root, "a");
    const EntryKey b = Make(root, "b");
    LogCapture log("Conflicts.FileSystem", LogLevel::Debug);
    const auto result = Resolve(
        [&](Namespace& ns)
        {
            FileSystemManagerBase::MoveEntryParams params;
            params.srcParent = root;
            params.dstParent = root;
            params.moved = {a.linkId, a.fileId, a.type};
            params.replaced = {b.linkId, b.fileId, b.type};
            params.srcPath = "/a";
            params.dstPath = "/b";
            ns.M().MoveEntry(params);
        },
        [&](Namespace& ns) { ns.M().DeleteEntry(b.linkId, b.fileId, FsEntry::File); });
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(log.Count("Resolved a trivial move-delete conflict by keeping the move updates", LogLevel::Debug), 1u);
    EXPECT_EQ(Names(root), std::set<std::string>{"b"});
    EXPECT_EQ(LinkOf(root, "b"), a.linkId);
}

TEST_P(ConflictRulesTest, MoveMoveOverTwoKeysAndCrossedPaths)
{
    // One entry renamed on both sides to names that differ in case: two conflicts, their record wins.
    const EntryKey a = Make(root, "a");
    auto result = Resolve([&](Namespace& ns) { Move(ns, root, "a", root, "b", a); },
                          [&](Namespace& ns) { Move(ns, root, "a", root, "B", a); });
    EXPECT_EQ(Names(root), std::set<std::string>{"B"});
    EXPECT_EQ(LinkOf(root, "B"), a.linkId);
    Apply(theirs, Snapshot(ours));

    // Our source is their destination: both destinations stay, with their source's delete.
    const EntryKey c = Make(root, "c");
    LogCapture log("Conflicts.FileSystem", LogLevel::Info);
    result = Resolve([&](Namespace& ns) { Move(ns, root, "B", root, "d", a); },
                     [&](Namespace& ns) { Move(ns, root, "c", root, "B", c); });
    EXPECT_EQ(log.Count("Resolved move conflict (different source and destination, but with equal our src and their "
                        "dst or vice versa)"),
              1u);
    EXPECT_EQ(LinkOf(root, "d"), a.linkId);
    EXPECT_EQ(LinkOf(root, "B"), c.linkId);
    EXPECT_EQ(Names(root), (std::set<std::string>{"B", "d"}));
}

TEST_P(ConflictRulesTest, RenameRebuildsEveryEncryptedPart)
{
    const EntryKey link = Make(root, "x_conflicted", FsEntry::Link, std::string("../Target"));
    ours.M().ShareGranted(link.linkId.ToFileId(), {});
    const Records records = Snapshot(ours);
    const Tuple key = NodeKvHelper::FwdBase::MakeKey(root, ours.M().MakeHmac(root, "x_conflicted").ToMemRange());
    const Tuple value = records.at(std::string(key.Data(), key.Size())).second;
    const auto resolver = MakeResolver(ours);
    const KeyValue renamed = resolver->Rename(key, value);
    EXPECT_EQ(renamed.key.Compare(NodeKvHelper::FwdBase::MakeKey(
                  root, ours.M().MakeHmac(root, "x_conflicted_conflicted").ToMemRange())),
              0)
        << "the suffix is added again";
    FileId parent;
    EntryKey entry;
    std::string name, target;
    resolver->ParsePathKeyValue(renamed.key, renamed.value, &parent, &entry, &name, &target);
    EXPECT_EQ(name, "x_conflicted_conflicted");
    EXPECT_EQ(target, "../Target") << "the target under the new IV";
    EXPECT_EQ(entry.fileId, link.fileId);
    EXPECT_EQ(entry.type, FsEntry::Link);
    EXPECT_EQ(entry.key, link.key);
    EXPECT_TRUE(entry.shared);

    // A record under the key of another name fails its HMAC check.
    const Tuple wrongKey = NodeKvHelper::FwdBase::MakeKey(root, ours.M().MakeHmac(root, "other").ToMemRange());
    EXPECT_EQ(ThrownMessage([&] { resolver->ParsePathKeyValue(wrongKey, value, &parent, &entry, &name, &target); }),
              "HMAC mismatch.");
}

INSTANTIATE_TEST_SUITE_P(Formats, ConflictRulesTest, ::testing::Values(VolmarkV4, VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
