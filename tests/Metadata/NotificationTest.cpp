// Remote updates turned into notifications: the edge cases of the rules as a table of batches, and a
// replica's commits replayed through OnRemoteUpdates into a model of the host's view, which must end as
// the replica's tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <random>

#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"
#include "NamespaceFixture.h"
#include "TestSupport/LogCapture.h"

using namespace NamespaceTest;

namespace
{
using Records = std::map<std::string, std::pair<Tuple, Tuple>>;

// The forward records (or, with `refs`, the link reference records) of a replica.
Records Forward(Namespace& ns, bool refs = false)
{
    Records records;
    auto it =
        ns.store->GetIterator(KeyRangeQuery(NodeKvHelper::MakeKeyRange(), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        if (refs ? it->GetKey().Get(2).ScalarAsUint64() == NodeKvHelper::MetaRefSubSpace
                 : NodeKvHelper::FwdBase::CheckKey(it->GetKey()))
            records[std::string(it->GetKey().Data(), it->GetKey().Size())] = {Tuple(it->GetKey()),
                                                                              Tuple(it->GetValue())};
    return records;
}

// The remote updates one commit of the replica makes, as the store reports them: deletes first.
MetaStoreRemoteUpdates Updates(const Records& before, const Records& after)
{
    MetaStoreRemoteUpdates updates;
    for (const auto& [bytes, kv] : before)
        if (!after.count(bytes))
        {
            auto u = std::make_shared<MetaStoreRemoteUpdate>();
            u->operation = KeyStoreOperation::Delete;
            u->key = kv.first;
            u->oldValue = kv.second;
            u->oldKeyState = 0;
            updates.push_back(u);
        }
    for (const auto& [bytes, kv] : after)
    {
        auto old = before.find(bytes);
        if (old != before.end() && old->second.second.Compare(kv.second) == 0)
            continue;
        auto u = std::make_shared<MetaStoreRemoteUpdate>();
        u->operation = KeyStoreOperation::Put;
        u->key = kv.first;
        u->value = kv.second;
        if (old != before.end())
        {
            u->oldValue = old->second.second;
            u->oldKeyState = 0;
        }
        updates.push_back(u);
    }
    return updates;
}

std::shared_ptr<MetaStoreRemoteUpdate> Stat(const Tuple& key, KeyStoreOperation op, uint64_t value)
{
    auto u = std::make_shared<MetaStoreRemoteUpdate>();
    u->operation = op;
    u->key = key;
    BasicTypesKvHelper basic;
    if (op == KeyStoreOperation::Put)
        u->value = basic.CreateValue(value);
    else
        u->oldValue = basic.CreateValue(value);
    return u;
}

class NotificationTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    NotificationTest()
        : replica(GetParam(), nullptr, NodeId(8)), local(GetParam(), nullptr, NodeId(7), &replica.rootKeys)
    {
        replica.M().Start(nullptr);
        local.M().Start(nullptr);
    }

    // Runs `change` on the replica and hands its updates to our manager.
    FsNotifications Replay(const std::function<void()>& change, std::set<FileId>* inFlight = nullptr,
                           const std::function<void(MetaStoreRemoteUpdates*)>& order = nullptr)
    {
        const Records before = Forward(replica);
        change();
        const Records after = Forward(replica);
        // Our store takes the replica's records, as the synchronizer would.
        auto batch = local.store->CreateWriteBatch();
        for (const auto& [bytes, kv] : before)
            if (!after.count(bytes))
                batch->Delete(kv.first);
        for (const auto& [bytes, kv] : after)
            batch->Put(kv.first, kv.second);
        for (const auto& [bytes, kv] : Forward(replica, true))
            batch->Put(kv.first, kv.second);
        local.store->Commit(batch);
        std::set<FileId> own;
        MetaStoreRemoteUpdates updates = Updates(before, after);
        if (order)
            order(&updates);
        return local.M().OnRemoteUpdates(std::move(updates), inFlight ? inFlight : &own);
    }
    EntryKey Create(const LinkId& parent, const std::string& name, FsEntry::Type type = FsEntry::File)
    {
        return replica.M().Create({type, parent, name, std::nullopt, std::nullopt});
    }
    void Move(const LinkId& from, const std::string& oldName, const LinkId& to, const std::string& newName,
              const EntryKey& moved)
    {
        FileSystemManagerBase::MoveEntryParams params;
        params.srcParent = from;
        params.dstParent = to;
        params.moved = {moved.linkId, moved.fileId, moved.type};
        params.srcPath = boost::filesystem::path("/") / oldName;
        params.dstPath = boost::filesystem::path("/") / newName;
        replica.M().MoveEntry(params);
    }

    Namespace replica;
    Namespace local;
    const LinkId root{FsConstants::GetRootId()};
};

std::vector<int> Kinds(const FsNotifications& notifications)
{
    std::vector<int> kinds;
    for (const auto& n : notifications)
        kinds.push_back(int(n->type));
    return kinds;
}
} // namespace

TEST_P(NotificationTest, PathRules)
{
    // A creation is a changed path.
    EntryKey a;
    auto n = Replay([&] { a = Create(root, "a"); });
    ASSERT_EQ(Kinds(n), std::vector<int>{1});
    EXPECT_EQ(static_cast<PathChangedNotification&>(*n[0]).link, a.linkId);

    // A move to another directory is one moved notification with both parents.
    const EntryKey d = Create(root, "d", FsEntry::Dir);
    Replay([] {});
    n = Replay([&] { Move(root, "a", d.linkId, "b", a); });
    ASSERT_EQ(Kinds(n), std::vector<int>{2});
    const auto& moved = static_cast<PathMovedNotification&>(*n[0]);
    EXPECT_EQ(moved.link, a.linkId);
    EXPECT_EQ(moved.oldName, "a");
    EXPECT_EQ(moved.newParent, d.linkId);
    EXPECT_EQ(moved.oldParent, root);
    EXPECT_EQ(moved.entryType, FsEntry::File);

    // Flipping only the shared flag reports nothing.
    n = Replay([&] { replica.M().ShareGranted(a.linkId.ToFileId(), {}); });
    EXPECT_TRUE(n.empty());

    // Two moves in one batch: the first put is the move, the other comes as a change and a deletion.
    const EntryKey c = Create(root, "c");
    Replay([] {});
    n = Replay(
        [&]
        {
            Move(d.linkId, "b", root, "b2", a);
            Move(root, "c", d.linkId, "c2", c);
        });
    EXPECT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0]->type, FsNotificationType::PathMoved);

    // A deletion names the entry, its parent and its name.
    n = Replay([&] { replica.M().DeleteEntry(c.linkId, c.fileId, FsEntry::File); });
    ASSERT_EQ(Kinds(n), std::vector<int>{3});
    const auto& del = static_cast<PathDelNotification&>(*n[0]);
    EXPECT_EQ(del.link, c.linkId);
    EXPECT_EQ(del.parent, d.linkId);
    EXPECT_EQ(del.name, "c2");
}

TEST_P(NotificationTest, DeletionsBelowADeletedDirectoryAreSkippedOnce)
{
    const EntryKey d = Create(root, "d", FsEntry::Dir);
    const EntryKey f = Create(d.linkId, "f");
    Replay([] {});
    LogCapture log("", LogLevel::Trace);
    // The child's deletion comes first; the directory is in flight, held by its link id.
    std::set<FileId> inFlight{d.linkId.ToFileId()};
    const auto n = Replay(
        [&]
        {
            replica.M().DeleteEntry(f.linkId, f.fileId, FsEntry::File);
            replica.M().DeleteEntry(d.linkId, d.fileId, FsEntry::Dir);
        },
        &inFlight,
        [&](MetaStoreRemoteUpdates* updates)
        {
            // The child's deletion first: while its directory is in flight it is not reported.
            std::stable_partition(updates->begin(), updates->end(),
                                  [&](const auto& u)
                                  { return NodeKvHelper::FwdBase::ParseParentLinkId(u->key) == d.linkId; });
        });
    ASSERT_EQ(Kinds(n), std::vector<int>{3});
    EXPECT_EQ(static_cast<PathDelNotification&>(*n[0]).link, d.linkId);
    EXPECT_TRUE(inFlight.empty());
    EXPECT_EQ(log.Count(" because parent is deleted."), 1u);
    EXPECT_EQ(log.Count("Removing in flight deletion for "), 1u);
}

TEST_P(NotificationTest, RecordedEdgeCases)
{
    MetaStoreRemoteUpdates batch;
    // A deletion whose previous state was already deleted, and one without a previous value.
    auto gone = std::make_shared<MetaStoreRemoteUpdate>();
    gone->operation = KeyStoreOperation::Delete;
    gone->key = NodeKvHelper::FwdBase::MakeKey(root, MemRange("12345678", 8));
    const EntryKey a = Create(root, "a");
    const Records records = Forward(replica);
    gone->oldValue = records.begin()->second.second;
    gone->oldKeyState = 1;
    batch.push_back(gone);
    auto bare = std::make_shared<MetaStoreRemoteUpdate>();
    bare->operation = KeyStoreOperation::Delete;
    bare->key = gone->key;
    batch.push_back(bare);
    // Statistics, a node-local metadata key and an attribute key.
    batch.push_back(Stat(StatsKvHelperBase::CreateFsEntriesKey(), KeyStoreOperation::Delete, 41));
    batch.push_back(Stat(StatsKvHelperBase::CreateFsSizeKey(), KeyStoreOperation::Put, 7));
    batch.push_back(Stat(StatsKvHelperBase::CreateUsedStorageKey(), KeyStoreOperation::Put, 8));
    batch.push_back(Stat(StatsKvHelperBase::CreateExternalFileSizeKey(), KeyStoreOperation::Put, 9));
    batch.push_back(Stat(StatsKvHelperBase::CreateExternalFileCountKey(), KeyStoreOperation::Put, 10));
    auto localMeta = std::make_shared<MetaStoreRemoteUpdate>();
    localMeta->key = NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(3), a.fileId);
    localMeta->value = Tuple();
    batch.push_back(localMeta);
    auto attr = std::make_shared<MetaStoreRemoteUpdate>();
    attr->key = NodeKvHelper::AttrBase::MakeKey(FsEntryAttribute{a.fileId, "x", 0xFFFFFFFF});
    attr->value = Tuple();
    batch.push_back(attr);
    std::set<FileId> inFlight;
    const auto n = local.M().OnRemoteUpdates(std::move(batch), &inFlight);
    ASSERT_EQ(Kinds(n), (std::vector<int>{6, 5, 8, 9, 10}));
    EXPECT_EQ(static_cast<StatsNotification&>(*n[0]).value, 41u) << "a deletion reports the previous value";

    const auto filter = local.M().GetNotificationFilter();
    local.manager.reset();
    // The filter outlives the manager.
    EXPECT_TRUE(filter(NodeKvHelper::FwdBase::MakeKey(root, MemRange("12345678", 8))));
    EXPECT_TRUE(filter(StatsKvHelperBase::CreateFsSizeKey()));
    EXPECT_TRUE(filter(NodeKvHelper::MetaBase::MakeGlobalMetaKey(a.fileId)));
    EXPECT_FALSE(filter(NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(3), a.fileId)));
    EXPECT_FALSE(filter(MetaRefKvHelper::MakeKey(a.linkId, a.fileId)));
}

TEST_P(NotificationTest, RemoteFileDeletionCleansUpLocally)
{
    const EntryKey d = Create(root, "d", FsEntry::Dir);
    Create(d.linkId, "child");
    Replay([] {});
    auto u = std::make_shared<MetaStoreRemoteUpdate>();
    u->operation = KeyStoreOperation::Delete;
    u->key = NodeKvHelper::MetaBase::MakeGlobalMetaKey(d.fileId);
    u->oldValue = Tuple();
    std::set<FileId> inFlight;
    const auto n = local.M().OnRemoteUpdates(MetaStoreRemoteUpdates{u}, &inFlight);
    ASSERT_EQ(Kinds(n), std::vector<int>{7});
    EXPECT_TRUE(local.M().QueryDir(d.linkId).empty()) << "the children's records went in one commit";
}

TEST_P(NotificationTest, ReplayedCommitsRebuildTheReplicasTree)
{
    // The host's view: link -> (parent, name), kept from the notifications alone.
    std::map<LinkId, std::pair<LinkId, std::string>> view;
    const auto apply = [&](const FsNotifications& notifications)
    {
        for (const auto& n : notifications)
        {
            if (n->type == FsNotificationType::PathDel)
                view.erase(static_cast<PathDelNotification&>(*n).link);
            else if (n->type == FsNotificationType::PathChanged || n->type == FsNotificationType::PathMoved)
            {
                // The receiver asks the store where the entry now stands.
                const LinkId link = static_cast<LinkNotification&>(*n).link;
                FileId parent;
                std::string name;
                if (local.M().TryGetEntryInfo(link.ToFileId(), FsEntryHints(), &parent, &name))
                    view[link] = {LinkId(parent), name};
            }
        }
    };
    std::mt19937 rng(GetParam());
    std::vector<std::pair<LinkId, EntryKey>> entries;
    std::vector<LinkId> dirs{root};
    for (int step = 0; step < 60; ++step)
    {
        apply(Replay(
            [&]
            {
                const int op = entries.empty() ? 0 : rng() % 3;
                if (op == 0)
                {
                    const LinkId parent = dirs[rng() % dirs.size()];
                    const auto type = rng() % 3 == 0 ? FsEntry::Dir : FsEntry::File;
                    const EntryKey key = Create(parent, "n" + std::to_string(step), type);
                    entries.emplace_back(parent, key);
                    if (type == FsEntry::Dir)
                        dirs.push_back(key.linkId);
                }
                else
                {
                    const size_t i = rng() % entries.size();
                    auto [parent, key] = entries[i];
                    FileId p;
                    std::string name;
                    replica.M().TryGetEntryInfo(key.linkId.ToFileId(), FsEntryHints(), &p, &name);
                    if (op == 1 && key.type != FsEntry::Dir)
                    {
                        const LinkId to = dirs[rng() % dirs.size()];
                        Move(parent, name, to, "m" + std::to_string(step), key);
                        entries[i].first = to;
                    }
                    else if (key.type != FsEntry::Dir)
                    {
                        replica.M().DeleteEntry(key.linkId, key.fileId, key.type);
                        entries.erase(entries.begin() + i);
                    }
                }
            }));
    }
    std::map<LinkId, std::pair<LinkId, std::string>> expected;
    for (const auto& [parent, key] : entries)
    {
        FileId p;
        std::string name;
        ASSERT_TRUE(replica.M().TryGetEntryInfo(key.linkId.ToFileId(), FsEntryHints(), &p, &name));
        expected[key.linkId] = {LinkId(p), name};
    }
    EXPECT_EQ(view, expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, NotificationTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
