// The namespace manager of format V3 volmarks over a real store and crypto context: the records each
// operation writes, lookups in any case, listings, moves that replace in one batch and lose nothing when
// they fail, the version refusals, shares in the backward record, and the raw manager's walks and purges.

#include <gtest/gtest.h>

#include "Common/Encoding/Utf8.h"
#include "Crypto/CryptoException.h"
#include "Metadata/FileIdGeneratorBase.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"
#include "V3NamespaceFixture.h"

using namespace NamespaceTest;

namespace
{
using Move = FileSystemManagerBase::MoveEntryParams;

Move MoveOf(const FileId& from, const std::string& oldName, const FileId& to, const std::string& newName,
            const EntryKey& moved, const EntryKey* replaced = nullptr)
{
    Move params;
    params.srcParent = LinkId(from);
    params.dstParent = LinkId(to);
    params.moved = {moved.linkId, moved.fileId, moved.type};
    if (replaced)
        params.replaced = {replaced->linkId, replaced->fileId, replaced->type};
    params.srcPath = boost::filesystem::path("/x") / oldName;
    params.dstPath = boost::filesystem::path("/y") / newName;
    return params;
}

// Hands out one fixed id, then the ids of the real generator's scheme would follow.
class FixedIdGenerator : public FileIdGeneratorBase
{
public:
    explicit FixedIdGenerator(const FileId& id) : m_id(id) {}
    void Open() override {}
    void Close() override {}
    FileId Generate(const FileIdEntry&) override { return m_id; }
    FileId GetNext(const FileId& id) const override { return id; }

private:
    FileId m_id;
};

Uuid User(uint8_t b)
{
    Uuid id{};
    std::fill(std::begin(id.data), std::end(id.data), b);
    return id;
}
} // namespace

TEST(V3NamespaceManagerTest, EntriesTheirRecordsAndLookups)
{
    V3Namespace ns;
    struct Row
    {
        const char* name;
        FsEntry::Type type;
        std::optional<std::string> target;
        size_t records;
    };
    const Row rows[] = {
        {"Report.TXT", FsEntry::File, std::nullopt, 2},
        {"Docs", FsEntry::Dir, std::nullopt, 2},
        {"shortcut", FsEntry::Link, std::string("../Docs/Report.TXT"), 3},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const size_t before = ns.Records().size();
        const EntryKey key = ns.Create(ns.root, r.name, r.type, r.target);
        EXPECT_EQ(ns.Records().size(), before + r.records);
        EXPECT_EQ(key.linkId, LinkId(key.fileId));
        EXPECT_FALSE(key.key.empty());

        std::string stored;
        LinkId link;
        FileId file;
        FsEntry::Type type = FsEntry::None;
        ASSERT_TRUE(
            ns.M().TryGetEntryInfoByName(LinkId(ns.root), ToLower(r.name), &stored, &link, &file, &type, nullptr))
            << "a lookup in another case finds the entry";
        EXPECT_EQ(stored, r.name) << "and gives the name as stored";
        EXPECT_EQ(file, key.fileId);
        EXPECT_EQ(type, r.type);

        FileId parent;
        std::string name;
        ASSERT_TRUE(ns.M().TryGetEntryInfo(key.fileId, FsEntryHints(), &parent, &name));
        EXPECT_EQ(parent, ns.root);
        EXPECT_EQ(name, r.name);
        EXPECT_EQ(ns.M().GetParentId(key.fileId), ns.root);
        EXPECT_EQ(ns.M().GetLinkIds(key.fileId), std::vector<LinkId>{LinkId(key.fileId)});
        EXPECT_EQ(ns.M().GetNumLinkIds(key.fileId), 1u);
        boost::filesystem::path target;
        EXPECT_EQ(ns.M().GetLinkPath(key.fileId, &target), r.target.has_value());
        if (r.target)
            EXPECT_EQ(target.string(), *r.target);
        EXPECT_TRUE(ns.M().HasAccessToParent(key.fileId));
    }
    EXPECT_FALSE(ns.M().TryGetEntryInfoByName(LinkId(ns.root), "missing", nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ns.M().GetParentId(ns.root), ns.root);
    EXPECT_EQ(ThrownMessage([&] { ns.M().GetParentId(FileId(Version(NodeId(9), 9))); }), "Invalid key.");
    EXPECT_EQ(ns.M().QueryDir(LinkId(ns.root)).size(), 3u);

    // Deleting the link takes its three records.
    const auto items = ns.M().QueryDir(LinkId(ns.root));
    for (const auto& item : items)
        ns.M().DeleteEntry(item.linkId, item.fileId, item.type);
    EXPECT_TRUE(ns.Records().empty());
    EXPECT_EQ(ThrownMessage([&] { ns.M().DeleteEntry(items[0].linkId, items[0].fileId, items[0].type); }),
              "Invalid key.");
}

TEST(V3NamespaceManagerTest, RefusalsWriteNothing)
{
    V3Namespace ns;
    const EntryKey taken = ns.Create(ns.root, "a");
    const uint64_t commits = ns.failing.commits;
    const size_t records = ns.Records().size();
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      ns.M().Create({FsEntry::DataStream, LinkId(ns.root), "s", {}, {}});
                  }),
              "DataStream type is not available in volmark version <= 7");
    EXPECT_EQ(ThrownMessage([&] { ns.M().CreateFromTemplate(FileMetadataTemplate(), ns.root); }),
              "This method should only be used with the latest volmark version.");
    EXPECT_EQ(ThrownMessage([&] { ns.M().CreateHardLink({}); }),
              "Hard links are not supported on this volmark version.");
    EXPECT_TRUE(ns.M().Create({FsEntry::Type(9), LinkId(ns.root), "odd", {}, {}}).fileId.IsNil());
    EXPECT_EQ(ns.failing.commits, commits);
    EXPECT_EQ(ns.Records().size(), records);

    // A generated id that already names an entry is refused before anything is written.
    FixedIdGenerator duplicate(taken.fileId);
    ns.M().Stop();
    ns.M().Start(&duplicate);
    const uint64_t started = ns.failing.commits;
    LogCapture log("", LogLevel::Error);
    EXPECT_EQ(ThrownMessage([&] { ns.M().Create({FsEntry::File, LinkId(ns.root), "b", {}, {}}); }), "Duplicating id: ");
    EXPECT_EQ(log.Count("File with the same id already exists: "), 1u);
    EXPECT_EQ(ns.failing.commits, started);
    EXPECT_EQ(ns.Records().size(), 2u);
    ns.M().Stop();
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      ns.M().Create({FsEntry::File, LinkId(ns.root), "c", {}, {}});
                  }),
              "The namespace manager is not started.");
    ns.M().Start(nullptr);
}

TEST(V3NamespaceManagerTest, MovesKeepIdsSharesAndLoseNothing)
{
    V3Namespace ns;
    const EntryKey dir = ns.Create(ns.root, "dir", FsEntry::Dir);
    const EntryKey a = ns.Create(ns.root, "a");
    const EntryKey b = ns.Create(dir.fileId, "b");
    const EntryKey link = ns.Create(ns.root, "l", FsEntry::Link, std::string("target"));
    ns.M().ShareGranted(a.fileId, User(1));

    // Into another directory under a new name: id, key and shares stay, the forward record changes key.
    ns.M().MoveEntry(MoveOf(ns.root, "a", dir.fileId, "moved", a));
    std::string name;
    FileId parent;
    ASSERT_TRUE(ns.M().TryGetEntryInfo(a.fileId, {}, &parent, &name));
    EXPECT_EQ(parent, dir.fileId);
    EXPECT_EQ(name, "moved");
    std::vector<Uuid> shares;
    EXPECT_TRUE(ns.M().GetSharedTo(a.fileId, &shares));
    EXPECT_EQ(shares, std::vector<Uuid>{User(1)});
    EXPECT_EQ(ns.crypto->GetFwdCryptoKey(a.linkId), a.key);
    EXPECT_FALSE(ns.M().TryGetEntryInfoByName(LinkId(ns.root), "a", nullptr, nullptr, nullptr, nullptr, nullptr));

    // Onto an existing entry: the replaced entry goes in the same batch as the move.
    const uint64_t commits = ns.failing.commits;
    ns.M().MoveEntry(MoveOf(dir.fileId, "moved", dir.fileId, "B", a, &b));
    EXPECT_EQ(ns.failing.commits, commits + 1);
    EXPECT_EQ(ThrownMessage([&] { ns.M().GetParentId(b.fileId); }), "Invalid key.");
    std::string stored;
    FileId found;
    ASSERT_TRUE(ns.M().TryGetEntryInfoByName(dir.linkId, "b", &stored, nullptr, &found, nullptr, nullptr));
    EXPECT_EQ(stored, "B");
    EXPECT_EQ(found, a.fileId);

    // A rename in case only names the moved entry as the replaced one: it stays.
    ns.M().MoveEntry(MoveOf(dir.fileId, "B", dir.fileId, "b", a, &a));
    ASSERT_TRUE(ns.M().TryGetEntryInfoByName(dir.linkId, "B", &stored, nullptr, &found, nullptr, nullptr));
    EXPECT_EQ(stored, "b");
    EXPECT_EQ(found, a.fileId);

    // A move whose source is gone fails before it deletes the entry it would replace.
    const EntryKey gone{SecureString(), FileId(Version(NodeId(9), 1)), LinkId(FileId(Version(NodeId(9), 1))),
                        FsEntry::File, false};
    const PathRecords before = ns.Records();
    EXPECT_EQ(ThrownMessage([&] { ns.M().MoveEntry(MoveOf(ns.root, "x", dir.fileId, "b", gone, &a)); }),
              "Invalid key.");
    EXPECT_EQ(ns.Records().size(), before.size());

    // A failed commit leaves the old state.
    ns.failing.failAt = ns.failing.commits + 1;
    EXPECT_THROW(ns.M().MoveEntry(MoveOf(dir.fileId, "b", ns.root, "c", a)), CommitFailure);
    ns.failing.failAt = 0;
    EXPECT_EQ(ns.M().GetParentId(a.fileId), dir.fileId);

    // A link is written again with its target; without a link record, with an empty one.
    ns.M().MoveEntry(MoveOf(ns.root, "l", dir.fileId, "l2", link));
    boost::filesystem::path target;
    ASSERT_TRUE(ns.M().GetLinkPath(link.fileId, &target));
    EXPECT_EQ(target.string(), "target");
    auto batch = ns.store->CreateWriteBatch();
    batch->Delete(V3::PathKvHelper::MakeLinkKey(OptionalParentId(), link.fileId));
    ns.store->Commit(batch);
    ns.M().MoveEntry(MoveOf(dir.fileId, "l2", ns.root, "l3", link));
    ASSERT_TRUE(ns.M().GetLinkPath(link.fileId, &target));
    EXPECT_EQ(target.string(), "");
}

TEST(V3NamespaceManagerTest, BulkListingIsTheWholeDirectoryWithMetadata)
{
    V3Namespace ns;
    const EntryKey a = ns.Create(ns.root, "a");
    const EntryKey d = ns.Create(ns.root, "d", FsEntry::Dir);
    const EntryKey bare = ns.M().Create({FsEntry::File, LinkId(ns.root), "no-metadata", {}, {}});
    const ReadDirResult page = ns.M().QueryDirBulk(LinkId(ns.root), Tuple::Make(uint8_t(1)), 1);
    EXPECT_TRUE(page.cursor.IsEmpty());
    ASSERT_EQ(page.entries.size(), 2u) << "the cursor and limit are not used; an entry without metadata is left out";
    for (const FsEntry& e : page.entries)
    {
        EXPECT_NE(e.id, bare.fileId);
        EXPECT_EQ(e.snapshotId, 0xFFFFFFFFu);
        EXPECT_EQ(e.size, 7u);
        EXPECT_EQ(e.unixMode,
                  e.type == FsEntry::Dir ? FakeFileSystemInternal::DirMode : FakeFileSystemInternal::FileMode);
        EXPECT_EQ(e.name, e.id == a.fileId ? "a" : "d");
    }
    (void)d;
}

TEST(V3NamespaceManagerTest, SharesLiveInTheBackwardRecord)
{
    V3Namespace ns;
    const EntryKey a = ns.Create(ns.root, "Shared");
    const FileId missing(Version(NodeId(9), 9));
    const auto fwdKey = [&] { return ns.paths->MakeFwdKey(ns.root, "shared"); };
    struct Step
    {
        const char* what;
        bool grant;
        FileId entry;
        uint8_t user;
        bool writes;
        std::vector<uint8_t> after;
        const char* failure;
    };
    const Step steps[] = {
        {"grant", true, a.fileId, 1, true, {1}, nullptr},
        {"grant the same user again", true, a.fileId, 1, false, {1}, nullptr},
        {"grant a second user", true, a.fileId, 2, true, {1, 2}, nullptr},
        {"revoke a user not in the list", false, a.fileId, 3, false, {1, 2}, nullptr},
        {"revoke the first", false, a.fileId, 1, true, {2}, nullptr},
        {"revoke the last", false, a.fileId, 2, true, {}, nullptr},
        {"grant on the root", true, ns.root, 1, false, {}, nullptr},
        {"revoke on the root", false, ns.root, 1, false, {}, nullptr},
        {"grant on a missing entry", true, missing, 1, false, {}, "Invalid key."},
        {"revoke on a missing entry", false, missing, 1, false, {}, nullptr},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        const uint64_t commits = ns.failing.commits;
        const auto call = [&]
        {
            if (s.grant)
                ns.M().ShareGranted(s.entry, User(s.user));
            else
                ns.M().ShareRevoked(s.entry, User(s.user), false);
        };
        EXPECT_EQ(ThrownMessage(call), s.failure ? s.failure : NOTHING_THROWN);
        EXPECT_EQ(ns.failing.commits, commits + (s.writes ? 1 : 0));
        if (s.writes)
            EXPECT_EQ(ns.failing.lastCount, 2u) << "the forward record is written again beside the backward one";
        std::vector<Uuid> expected;
        for (uint8_t u : s.after)
            expected.push_back(User(u));
        std::vector<Uuid> list;
        EXPECT_EQ(ns.M().GetSharedTo(a.fileId, &list), !expected.empty());
        EXPECT_EQ(list, expected);
    }
    // The forward record still decrypts under its old key after the rewrites.
    EXPECT_TRUE(ns.M().TryGetEntryInfoByName(LinkId(ns.root), "SHARED", nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ns.Records().count(std::string(fwdKey().Data(), fwdKey().Size())), 1u);
    EXPECT_FALSE(ns.M().GetSharedTo(ns.root, nullptr));
    EXPECT_EQ(ThrownMessage([&] { ns.M().GetSharedTo(missing, nullptr); }), "Invalid key.");

    // A backward record whose forward record is gone: the rewrite is refused and nothing is written.
    auto batch = ns.store->CreateWriteBatch();
    batch->Delete(fwdKey());
    ns.store->Commit(batch);
    EXPECT_EQ(ThrownMessage([&] { ns.M().ShareGranted(a.fileId, User(5)); }), "Missing FWD key for shared entry");
    EXPECT_FALSE(ns.M().GetSharedTo(a.fileId, nullptr));
}

TEST(V3RawFileSystemManagerTest, SubtreesInPostOrderAndPurges)
{
    V3Namespace ns;
    const EntryKey top = ns.Create(ns.root, "top", FsEntry::Dir);
    const EntryKey sub = ns.Create(top.fileId, "sub", FsEntry::Dir);
    const EntryKey leaf = ns.Create(sub.fileId, "leaf");
    const EntryKey link = ns.Create(top.fileId, "link", FsEntry::Link, std::string("t"));
    ns.M().ShareGranted(leaf.fileId, User(4));

    const auto ids = [](const std::vector<V3::RawFileSystemManager::PurgeEntryItem>& items)
    {
        std::vector<FileId> out;
        for (const auto& i : items)
            out.push_back(i.id);
        return out;
    };
    // Post-order: the children of a directory before it, the root last.
    const auto items = ns.raw.EnumerateSubtree(top.fileId, nullptr);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items.back().id, top.fileId);
    const std::vector<FileId> order = ids(items);
    EXPECT_LT(std::find(order.begin(), order.end(), leaf.fileId), std::find(order.begin(), order.end(), sub.fileId));
    for (const auto& item : items)
    {
        EXPECT_TRUE(item.linkId.IsNil());
        EXPECT_FALSE(item.bwdKey.IsEmpty());
        EXPECT_EQ(item.sharedTo, item.id == leaf.fileId ? std::vector<Uuid>{User(4)} : std::vector<Uuid>{});
    }
    EXPECT_EQ(ids(ns.raw.EnumerateSubtree(leaf.fileId, nullptr)), std::vector<FileId>{leaf.fileId});
    EXPECT_EQ(ids(ns.raw.EnumerateSubtree(top.fileId, &ns.root)), order) << "a correct hint finds the same";
    EXPECT_TRUE(ns.raw.EnumerateSubtree(top.fileId, &sub.fileId).empty()) << "a wrong hint finds nothing";
    EXPECT_TRUE(ns.raw.EnumerateSubtree(FileId(Version(NodeId(9), 9)), nullptr).empty());

    // A stale forward record of the subdirectory left under another parent: neither it nor what lies below
    // its current name is listed there, so a purge cannot reach live entries elsewhere.
    auto batch = ns.store->CreateWriteBatch();
    const EntryKey other = ns.Create(ns.root, "other", FsEntry::Dir);
    batch->Put(ns.paths->MakeFwdKey(other.fileId, "sub"), ns.paths->MakeFwdValue(other.fileId, "sub", sub));
    ns.store->Commit(batch);
    EXPECT_EQ(ids(ns.raw.EnumerateSubtree(other.fileId, nullptr)), std::vector<FileId>{other.fileId});

    // The name form of TryGetEntryInfo gives the encrypted fields; the type form checks the forward record.
    FileId parent;
    std::string iv;
    MutableBuffer encName, encKey;
    ASSERT_TRUE(ns.raw.TryGetEntryInfo(leaf.fileId, &parent, &iv, &encName, &encKey));
    EXPECT_EQ(parent, sub.fileId);
    EXPECT_EQ(iv.size(), V3::PathKvHelper::IvSize);
    EXPECT_GT(encName.Size(), 0u);
    EXPECT_GT(encKey.Size(), 0u);
    FsEntry::Type type = FsEntry::None;
    ASSERT_TRUE(ns.raw.TryGetEntryInfo(link.fileId, &parent, &type));
    EXPECT_EQ(type, FsEntry::Link);
    const auto listing = ns.raw.QueryDir(top.fileId);
    EXPECT_EQ(listing.items.size(), 2u);
    EXPECT_FALSE(listing.isOffline);
    for (const auto& item : listing.items)
    {
        EXPECT_EQ(item.linkId, LinkId(item.fileId));
        EXPECT_EQ(item.iv.size(), V3::PathKvHelper::IvSize);
    }
    EXPECT_TRUE(ns.raw.QueryDir(leaf.fileId).items.empty());
    EXPECT_EQ(ThrownMessage([&] { ns.raw.IsInSubtree(top.fileId, leaf.fileId); }),
              "This operation is not implemented.");
    EXPECT_EQ(ThrownMessage([&] { ns.raw.ReadFsEntry(top.fileId); }), "This operation is not implemented.");

    // Purging the subtree in its order removes every record, a link's three.
    for (const auto& item : ns.raw.EnumerateSubtree(top.fileId, nullptr))
        ns.raw.PurgeEntry(item);
    EXPECT_EQ(ns.Count(V3::PathKvHelper::LinkSubSpace), 0u);
    EXPECT_FALSE(ns.raw.TryGetEntryInfo(leaf.fileId, &parent, &type));
    EXPECT_TRUE(ns.raw.QueryDir(top.fileId).items.empty());
    EXPECT_EQ(ns.M().QueryDir(LinkId(ns.root)).size(), 1u) << "only 'other' is left";

    // An item without a backward key takes only its forward record (and a link's link record).
    V3::RawFileSystemManager::PurgeEntryItem orphan;
    orphan.id = sub.fileId;
    orphan.type = FsEntry::Link;
    orphan.fwdKey = ns.paths->MakeFwdKey(other.fileId, "sub");
    const size_t before = ns.Records().size();
    ns.raw.PurgeEntry(orphan);
    EXPECT_EQ(ns.Records().size(), before - 1);
}
