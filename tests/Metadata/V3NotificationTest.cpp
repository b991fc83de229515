// Remote changes of a format V3 volmark turned into notifications: a replica's operations are diffed into
// the remote updates the metadata store hands over (puts with their old values, deletes with the deleted
// values), and our manager's answer is compared with the expected notifications, in order.

#include <gtest/gtest.h>

#include <algorithm>

#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"
#include "V3NamespaceFixture.h"

using namespace NamespaceTest;

namespace
{
std::shared_ptr<MetaStoreRemoteUpdate> Update(KeyStoreOperation op, const Tuple& key, std::optional<Tuple> value,
                                              std::optional<Tuple> oldValue)
{
    auto u = std::make_shared<MetaStoreRemoteUpdate>();
    u->operation = op;
    u->key = key;
    u->value = std::move(value);
    u->oldValue = std::move(oldValue);
    return u;
}

MetaStoreRemoteUpdates RemoteDiff(const PathRecords& before, const PathRecords& after)
{
    MetaStoreRemoteUpdates updates;
    for (const auto& [bytes, kv] : after)
    {
        auto old = before.find(bytes);
        std::optional<Tuple> oldValue;
        if (old != before.end())
        {
            if (std::string(old->second.second.Data(), old->second.second.Size()) ==
                std::string(kv.second.Data(), kv.second.Size()))
                continue;
            oldValue = old->second.second;
        }
        updates.push_back(Update(KeyStoreOperation::Put, kv.first, kv.second, oldValue));
    }
    for (const auto& [bytes, kv] : before)
        if (!after.count(bytes))
            updates.push_back(Update(KeyStoreOperation::Delete, kv.first, std::nullopt, kv.second));
    return updates;
}

// A notification as text, for comparing lists.
std::string Describe(const FsNotification& n)
{
    std::ostringstream out;
    out << int(n.type);
    switch (n.type)
    {
    case FsNotificationType::Metadata:
    case FsNotificationType::FileIdDeleted:
        out << " " << static_cast<const INodeNotification&>(n).id;
        break;
    case FsNotificationType::PathChanged:
    {
        const auto& p = static_cast<const PathChangedNotification&>(n);
        out << " " << p.link << " t" << int(p.entryType);
        break;
    }
    case FsNotificationType::PathMoved:
    {
        const auto& p = static_cast<const PathMovedNotification&>(n);
        out << " " << p.link << " '" << p.oldName << "' t" << int(p.entryType) << " " << p.oldParent << "->"
            << p.newParent;
        break;
    }
    case FsNotificationType::PathDel:
    {
        const auto& p = static_cast<const PathDelNotification&>(n);
        out << " " << p.link << " in " << p.parent << " '" << p.name << "' t" << int(p.entryType);
        break;
    }
    default:
        out << " " << static_cast<const StatsNotification&>(n).value;
    }
    return out.str();
}

class V3NotificationTest : public ::testing::Test
{
protected:
    V3NotificationTest() : theirs(NodeId(8), &ours.rootKey) {}

    EntryKey Make(const FileId& parent, const std::string& name, FsEntry::Type type = FsEntry::File)
    {
        const EntryKey key = theirs.Create(parent, name, type);
        ours.Apply(theirs.Records());
        return key;
    }

    // Their operation as remote updates, with `extra` appended, and our notifications of them.
    std::vector<std::string> Replay(const std::function<void(V3Namespace&)>& operation,
                                    MetaStoreRemoteUpdates extra = {})
    {
        const PathRecords before = theirs.Records();
        operation(theirs);
        MetaStoreRemoteUpdates updates = RemoteDiff(before, theirs.Records());
        for (auto& u : extra)
            updates.push_back(std::move(u));
        const auto filter = ours.M().GetNotificationFilter();
        for (const auto& u : updates)
            EXPECT_TRUE(filter(u->key)) << u->key.ToPrettyString();
        ours.Apply(theirs.Records());
        std::vector<std::string> described;
        for (const auto& n : ours.M().OnRemoteUpdates(std::move(updates), nullptr))
            described.push_back(Describe(*n));
        return described;
    }

    static std::string Text(const char* kind, const std::initializer_list<std::string>& parts)
    {
        std::string text = kind;
        for (const auto& p : parts)
            text += " " + p;
        return text;
    }

    V3Namespace ours;
    V3Namespace theirs;
};

std::string S(const LinkId& link)
{
    std::ostringstream out;
    out << link;
    return out.str();
}
std::string S(const FileId& id)
{
    std::ostringstream out;
    out << id;
    return out.str();
}
} // namespace

TEST_F(V3NotificationTest, CreationsMovesSharesAndDeletions)
{
    const LinkId root(ours.root);
    const EntryKey dir = Make(ours.root, "dir", FsEntry::Dir);

    // A creation: two updates, a path change; the backward put of a small batch yields nothing.
    EntryKey file;
    const auto created = Replay([&](V3Namespace& ns) { file = ns.Create(ns.root, "File.txt"); });
    EXPECT_EQ(created, std::vector<std::string>{"1 " + S(file.linkId) + " t1"});

    // A move: one moved notification with the old name and type, nothing else for the entry.
    EXPECT_EQ(Replay(
                  [&](V3Namespace& ns)
                  {
                      FileSystemManagerBase::MoveEntryParams m;
                      m.srcParent = root;
                      m.dstParent = dir.linkId;
                      m.moved = {file.linkId, file.fileId, file.type};
                      m.srcPath = "/File.txt";
                      m.dstPath = "/dir/new.txt";
                      ns.M().MoveEntry(m);
                  }),
              std::vector<std::string>{"2 " + S(file.linkId) + " 'File.txt' t1 " + S(root) + "->" + S(dir.linkId)});

    // A share change in a small batch is a path change; with a third update it counts as a move with equal
    // parents, no name and type 0, and the forward put is consumed.
    const Tuple sizeKey = StatsKvHelperBase::CreateFsSizeKey();
    const BasicTypesKvHelperV3 values;
    EXPECT_EQ(Replay([&](V3Namespace& ns) { ns.M().ShareGranted(file.fileId, Uuid{{1}}); }),
              std::vector<std::string>{"1 " + S(file.linkId) + " t1"});
    EXPECT_EQ(
        Replay([&](V3Namespace& ns) { ns.M().ShareGranted(file.fileId, Uuid{{2}}); },
               {Update(KeyStoreOperation::Put, sizeKey, values.CreateValue(4096ull), std::nullopt)}),
        (std::vector<std::string>{"2 " + S(file.linkId) + " '' t0 " + S(dir.linkId) + "->" + S(dir.linkId), "5 4096"}));

    // Deletions: the first backward deletion gives the id's notification, each forward one a path deletion.
    const EntryKey other = Make(dir.fileId, "other");
    std::vector<std::string> deleted = Replay(
        [&](V3Namespace& ns)
        {
            ns.M().DeleteEntry(file.linkId, file.fileId, FsEntry::File);
            ns.M().DeleteEntry(other.linkId, other.fileId, FsEntry::File);
        });
    // The forward records come in the order of their name HMACs.
    std::sort(deleted.begin() + 1, deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"7 " + S(file.fileId),
                                                 "3 " + S(file.linkId) + " in " + S(dir.linkId) + " 'new.txt' t1",
                                                 "3 " + S(other.linkId) + " in " + S(dir.linkId) + " 'other' t1"}))
        << "one id notification only, for the first backward deletion in key order";
}

TEST_F(V3NotificationTest, StatisticsMetadataAndTheFilter)
{
    const BasicTypesKvHelperV3 values;
    const FileId file(Version(NodeId(8), 3));
    const Tuple meta = ours.fileMetadata->CreateKey(file);
    const Tuple metaValue = ours.fileMetadata->CreateValue(FileMetadata{1, 2, 3, {}});
    MetaStoreRemoteUpdates updates{
        Update(KeyStoreOperation::Delete, StatsKvHelperBase::CreateFsEntriesKey(), std::nullopt,
               values.CreateValue(12ull)),
        Update(KeyStoreOperation::Put, StatsKvHelperBase::CreateUsedStorageKey(), values.CreateValue(99ull),
               std::nullopt),
        Update(KeyStoreOperation::Put, meta, metaValue, std::nullopt),
        Update(KeyStoreOperation::Delete, meta, std::nullopt, metaValue),
        Update(KeyStoreOperation::Put, Tuple::Make(uint8_t(1), uint8_t(5)), Tuple::Make(uint8_t(1)), std::nullopt),
    };
    std::vector<std::string> described;
    for (const auto& n : ours.M().OnRemoteUpdates(std::move(updates), nullptr))
        described.push_back(Describe(*n));
    EXPECT_EQ(described, (std::vector<std::string>{"6 12", "8 99", "0 " + S(file)}))
        << "a deleted statistic gives its old value; a deleted metadata record and configuration give nothing";

    const auto filter = ours.M().GetNotificationFilter();
    EXPECT_TRUE(filter(StatsKvHelperBase::CreateFsSizeKey()));
    EXPECT_TRUE(filter(meta));
    EXPECT_TRUE(filter(Tuple::Make(uint8_t(1), uint8_t(5))));
    EXPECT_TRUE(filter(Tuple::Make(uint8_t(132), file)));
    EXPECT_FALSE(filter(V3::PathKvHelper::MakeLinkKey(OptionalParentId(), file))) << "link records pass no filter";
    EXPECT_FALSE(filter(Tuple::Make(uint8_t(133), file)));
}

TEST_F(V3NotificationTest, AnUnreadableDeletedNameIsStillDelivered)
{
    const EntryKey a = Make(ours.root, "a");
    // The record of "a" under the key of another name: its decrypted name fails the HMAC check.
    const Tuple key = ours.paths->MakeFwdKey(ours.root, "b");
    const Tuple value = ours.paths->MakeFwdValue(ours.root, "a", a);
    std::vector<std::string> described;
    for (const auto& n : ours.M().OnRemoteUpdates({Update(KeyStoreOperation::Delete, key, std::nullopt, value),
                                                   Update(KeyStoreOperation::Delete, key, std::nullopt, Tuple())},
                                                  nullptr))
        described.push_back(Describe(*n));
    EXPECT_EQ(described, std::vector<std::string>{"3 " + S(a.linkId) + " in " + S(LinkId(ours.root)) + " '' t1"})
        << "a deletion without its old value gives nothing";
}
