// The namespace managers' single rules over the real metadata store: what each write commits (one batch
// per operation), the refusals and their texts, the replacing move that checks its source first, records
// whose name does not hash to their key, the shared mark, and the raw manager's subtree walk (post-order,
// link ids of the newest format, a cycle left by concurrent moves).

#include <gtest/gtest.h>

#include "Crypto/CryptoException.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "NamespaceFixture.h"
#include "TestSupport/ThrownMessage.h"

using namespace NamespaceTest;

namespace
{
class NamespaceManagerTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    NamespaceManagerTest() : ns(GetParam()) { ns.M().Start(nullptr); }
    ~NamespaceManagerTest() override { ns.M().Stop(); }

    EntryKey Make(const LinkId& parent, const std::string& name, FsEntry::Type type,
                  std::optional<std::string> target = std::nullopt)
    {
        FileSystemManagerBase::CreateEntryParams params;
        params.type = type;
        params.parent = parent;
        params.name = name;
        params.linkTarget = std::move(target);
        return ns.M().Create(params);
    }
    bool Exists(const LinkId& parent, const std::string& name)
    {
        std::string stored;
        return ns.M().TryGetEntryInfoByName(parent, name, &stored, nullptr, nullptr, nullptr, nullptr);
    }
    size_t Count(const TupleRange& range)
    {
        size_t n = 0;
        auto it = ns.store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
        for (it->MoveFirst(); it->IsValid(); it->MoveNext())
            ++n;
        return n;
    }
    FileSystemManagerBase::MoveEntryParams Move(const LinkId& from, const std::string& oldName, const LinkId& to,
                                                const std::string& newName, const EntryKey& moved)
    {
        FileSystemManagerBase::MoveEntryParams params;
        params.srcParent = from;
        params.dstParent = to;
        params.moved = {moved.linkId, moved.fileId, moved.type};
        params.srcPath = boost::filesystem::path("/") / oldName;
        params.dstPath = boost::filesystem::path("/") / newName;
        return params;
    }

    Namespace ns;
    const LinkId root{FsConstants::GetRootId()};
};
} // namespace

TEST_P(NamespaceManagerTest, EachWriteIsOneCommit)
{
    const uint64_t start = ns.failing->commits;
    const EntryKey dir = Make(root, "Docs", FsEntry::Dir);
    // The first creation also wrote the id bound.
    EXPECT_EQ(ns.failing->commits, start + 2);
    const EntryKey file = Make(dir.linkId, "a.txt", FsEntry::File);
    const EntryKey sub = Make(dir.linkId, "Sub", FsEntry::Dir);
    EXPECT_EQ(ns.failing->commits, start + 4);
    if (GetParam() >= VolmarkV11)
        EXPECT_EQ(Count(MetaRefKvHelper::MakeKeyRange(file.fileId)), 1u) << "the reference came with the record";

    ns.M().DeleteEntry(dir.linkId, dir.fileId, FsEntry::Dir);
    EXPECT_EQ(ns.failing->commits, start + 5);
    EXPECT_FALSE(Exists(root, "docs"));
    EXPECT_EQ(Count(NodeKvHelper::FwdBase::MakeKeyRange(dir.linkId)), 0u) << "the children's records went with it";
    EXPECT_EQ(ThrownMessage([&] { ns.M().DeleteEntry(dir.linkId, dir.fileId, FsEntry::Dir); }), "Invalid key.");
    EXPECT_EQ(ns.failing->commits, start + 5);
    (void)sub;
}

TEST_P(NamespaceManagerTest, ReplacingMoveChecksItsSourceFirst)
{
    const EntryKey a = Make(root, "a", FsEntry::File);
    const EntryKey b = Make(root, "b", FsEntry::File);
    auto params = Move(root, "a", root, "b", a);
    params.replaced = {b.linkId, b.fileId, b.type};
    ns.M().DeleteEntry(a.linkId, a.fileId, FsEntry::File);
    const uint64_t before = ns.failing->commits;
    EXPECT_EQ(ThrownMessage([&] { ns.M().MoveEntry(params); }), "Invalid key.");
    EXPECT_EQ(ns.failing->commits, before);
    EXPECT_TRUE(Exists(root, "b")) << "the entry the move would replace stays";

    // A rename that changes only the letter case names the moved entry as the replaced one.
    auto rename = Move(root, "b", root, "B", b);
    rename.replaced = {b.linkId, b.fileId, b.type};
    ns.M().MoveEntry(rename);
    LinkId link;
    std::string stored;
    ASSERT_TRUE(ns.M().TryGetEntryInfoByName(root, "b", &stored, &link, nullptr, nullptr, nullptr));
    EXPECT_EQ(stored, "B");
    EXPECT_EQ(link, b.linkId);
}

TEST_P(NamespaceManagerTest, MovedDirectoryKeepsItsChildrenReadable)
{
    const EntryKey d1 = Make(root, "d1", FsEntry::Dir);
    const EntryKey d2 = Make(root, "d2", FsEntry::Dir);
    const EntryKey link = Make(d1.linkId, "ln", FsEntry::Link, std::string("../x"));
    const EntryKey inner = Make(d1.linkId, "inner", FsEntry::Dir);
    Make(inner.linkId, "deep", FsEntry::File);
    ns.M().MoveEntry(Move(root, "d1", d2.linkId, "moved", d1));
    ns.M().MoveEntry(Move(d1.linkId, "ln", d2.linkId, "ln2", link));
    EXPECT_TRUE(Exists(d2.linkId, "MOVED"));
    EXPECT_TRUE(Exists(inner.linkId, "deep"));
    boost::filesystem::path target;
    ASSERT_TRUE(ns.M().GetLinkPath(link.linkId.ToFileId(), &target));
    EXPECT_EQ(target, "../x") << "the target is encrypted again under the new IV";
    EXPECT_EQ(LinkId(ns.M().GetParentId(d1.linkId.ToFileId())), d2.linkId);
}

TEST_P(NamespaceManagerTest, RecordWhoseNameDoesNotHashToItsKeyIsRefused)
{
    const EntryKey a = Make(root, "alpha-entry", FsEntry::File);
    Make(root, "bravo-entry", FsEntry::File);
    // The record of one name under the key of another. The names are long: a name decrypted with a wrong key
    // is random bytes of its length, and a one-byte one would hash right now and then.
    const MutableBuffer hmacA = ns.M().MakeHmac(root, "alpha-entry");
    const MutableBuffer hmacC = ns.M().MakeHmac(root, "charlie-entry");
    auto it =
        ns.store->GetIterator(KeyRangeQuery::MakeSingleton(NodeKvHelper::FwdBase::MakeKey(root, hmacA.ToMemRange())));
    it->MoveFirst();
    ASSERT_TRUE(it->IsValid());
    const Tuple value(it->GetValue());
    auto batch = ns.store->CreateWriteBatch();
    batch->Put(NodeKvHelper::FwdBase::MakeKey(root, hmacC.ToMemRange()), value);
    ns.store->Commit(batch);
    std::string stored = "untouched";
    EXPECT_EQ(
        ThrownMessage(
            [&] { ns.M().TryGetEntryInfoByName(root, "charlie-entry", &stored, nullptr, nullptr, nullptr, nullptr); }),
        "HMAC mismatch.");
    EXPECT_EQ(stored, "untouched");
    LinkId parent, link;
    std::string name;
    FsEntry::Type type;
    EXPECT_EQ(ThrownMessage(
                  [&]
                  {
                      ns.M().TryGetDecryptedEntryInfo(NodeKvHelper::FwdBase::MakeKey(root, hmacC.ToMemRange()), value,
                                                      &type, &parent, &name, &link);
                  }),
              "HMAC mismatch.");
    (void)a;
}

TEST_P(NamespaceManagerTest, SharesAndMissingRecords)
{
    const EntryKey d = Make(root, "d", FsEntry::Dir);
    const FileId id = d.linkId.ToFileId();
    const uint64_t before = ns.failing->commits;
    ns.M().ShareGranted(id, {});
    ns.M().ShareGranted(id, {});
    EXPECT_EQ(ns.failing->commits, before + 1) << "granting twice writes once";
    EXPECT_TRUE(ns.M().GetSharedTo(id, nullptr));
    ns.M().ShareRevoked(id, {}, false);
    EXPECT_TRUE(ns.M().GetSharedTo(id, nullptr)) << "other principals still share it";
    ns.M().ShareRevoked(id, {}, true);
    ns.M().ShareRevoked(id, {}, true);
    EXPECT_EQ(ns.failing->commits, before + 3) << "the last revoke writes every time";
    EXPECT_FALSE(ns.M().GetSharedTo(id, nullptr));
    EXPECT_FALSE(ns.M().GetSharedTo(FsConstants::GetRootId(), nullptr));
    ns.M().ShareGranted(FsConstants::GetRootId(), {});
    EXPECT_EQ(ns.failing->commits, before + 3);

    const FileId ghost(Version(NodeId(9), 9));
    EXPECT_EQ(ThrownMessage([&] { ns.M().GetSharedTo(ghost, nullptr); }), "Invalid key.");
    EXPECT_EQ(ThrownMessage([&] { ns.M().GetParentId(ghost); }), "Invalid key.");
    EXPECT_FALSE(ns.M().HasAccessToParent(ghost));
    EXPECT_TRUE(ns.M().HasAccessToParent(id));
    EXPECT_FALSE(ns.M().GetPathKeyIter(ghost)->IsValid());
    EXPECT_EQ(ThrownMessage([&] { ns.M().GetPathKeyIter(ghost)->GetKey(); }),
              "The current state is not valid for this operation.");
    EXPECT_EQ(ns.M().ReencryptTargetPath(SecureString(), "", "", MemRange()).Size(), 0u);
    boost::filesystem::path target;
    EXPECT_FALSE(ns.M().GetLinkPath(ghost, &target));
    // A template whose id already has a link would give two entries one identity.
    FileMetadataTemplate tmpl;
    tmpl.fileId = id;
    tmpl.type = FsEntry::File;
    tmpl.path = "/elsewhere/x";
    tmpl.entryKey = ns.crypto->GenerateCryptoKey();
    const uint64_t commits = ns.failing->commits;
    EXPECT_EQ(ThrownMessage([&] { ns.M().CreateFromTemplate(tmpl, id); }), "Duplicating id: " + ToString(id));
    EXPECT_EQ(ns.failing->commits, commits);
}

TEST_P(NamespaceManagerTest, HardLinksByGeneration)
{
    const EntryKey f = Make(root, "f", FsEntry::File);
    const EntryKey d = Make(root, "d", FsEntry::Dir);
    const FileSystemManagerBase::CreateHardLinkParams params{f.linkId, f.fileId, d.linkId, "F2"};
    if (GetParam() < VolmarkV11)
    {
        EXPECT_EQ(ThrownMessage([&] { ns.M().CreateHardLink(params); }),
                  "Hard links are not supported on this volmark version.");
        EXPECT_EQ(ns.M().GetLinkIds(f.fileId), std::vector<LinkId>{f.linkId});
        return;
    }
    const EntryKey second = ns.M().CreateHardLink(params);
    EXPECT_NE(second.linkId, f.linkId);
    EXPECT_EQ(second.key, f.key);
    EXPECT_EQ(ns.M().GetNumLinkIds(f.fileId), 2u);
    ns.M().DeleteEntry(f.linkId, f.fileId, FsEntry::File);
    EXPECT_EQ(ns.M().GetLinkIds(f.fileId), std::vector<LinkId>{second.linkId});
    EXPECT_TRUE(Exists(d.linkId, "f2"));
    EXPECT_EQ(ns.M().GetLinkIds(FsConstants::GetRootId()), std::vector<LinkId>{root});
    EXPECT_EQ(ns.M().GetNumLinkIds(FsConstants::GetRootId()), 1u);
}

TEST_P(NamespaceManagerTest, ALinkNamesItsFile)
{
    const EntryKey d = Make(root, "d", FsEntry::Dir);
    std::vector<EntryKey> children;
    for (int i = 0; i < 40; ++i)
        children.push_back(Make(d.linkId, "c" + std::to_string(i), i % 3 ? FsEntry::File : FsEntry::Dir));
    FileId file;
    for (const EntryKey& child : children)
    {
        ASSERT_TRUE(ns.M().TryGetLinkedFileId(child.linkId, &file));
        EXPECT_EQ(file, child.fileId);
    }
    ASSERT_TRUE(ns.M().TryGetLinkedFileId(LinkId(FsConstants::GetRootId()), &file));
    EXPECT_EQ(file, FsConstants::GetRootId());
    if (GetParam() < VolmarkV11)
        return;
    const EntryKey second = ns.M().CreateHardLink({children[1].linkId, children[1].fileId, root, "h"});
    ASSERT_TRUE(ns.M().TryGetLinkedFileId(second.linkId, &file));
    EXPECT_EQ(file, children[1].fileId);
    ns.M().DeleteEntry(children[2].linkId, children[2].fileId, FsEntry::File);
    EXPECT_FALSE(ns.M().TryGetLinkedFileId(children[2].linkId, &file));
}

TEST_P(NamespaceManagerTest, RawSubtreeWalk)
{
    const EntryKey a = Make(root, "a", FsEntry::Dir);
    const EntryKey b = Make(a.linkId, "b", FsEntry::Dir);
    const EntryKey c = Make(b.linkId, "c", FsEntry::File);
    const EntryKey e = Make(a.linkId, "e", FsEntry::File);
    auto& raw = *ns.raw;
    // Post-order: children before their directory, the root last; entries named by link id.
    std::vector<LinkId> order;
    for (const auto& item : raw.EnumerateSubtree(a.linkId.ToFileId(), nullptr))
        order.push_back(item.linkId);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.back(), a.linkId);
    const auto pos = [&](const LinkId& l) { return std::find(order.begin(), order.end(), l) - order.begin(); };
    EXPECT_LT(pos(c.linkId), pos(b.linkId));
    EXPECT_NE(pos(e.linkId), 4);
    const FileId wrongHint = e.linkId.ToFileId();
    EXPECT_TRUE(raw.EnumerateSubtree(a.linkId.ToFileId(), &wrongHint).empty());
    EXPECT_TRUE(raw.IsInSubtree(a.linkId.ToFileId(), c.linkId.ToFileId()));
    EXPECT_TRUE(raw.IsInSubtree(FsConstants::GetRootId(), c.linkId.ToFileId()));
    EXPECT_FALSE(raw.IsInSubtree(c.linkId.ToFileId(), c.linkId.ToFileId()));
    EXPECT_FALSE(raw.IsInSubtree(b.linkId.ToFileId(), e.linkId.ToFileId()));
    for (const auto& item : raw.QueryDir(a.linkId.ToFileId()).items)
    {
        ASSERT_EQ(item.iv.size(), 12u);
        EXPECT_EQ(item.iv.substr(8), std::string(4, '\0'));
    }

    // A concurrent move left a cycle: a lies below b, b below a.
    const MutableBuffer hmac = ns.M().MakeHmac(root, "a");
    auto it =
        ns.store->GetIterator(KeyRangeQuery::MakeSingleton(NodeKvHelper::FwdBase::MakeKey(root, hmac.ToMemRange())));
    it->MoveFirst();
    const Tuple value(it->GetValue());
    auto batch = ns.store->CreateWriteBatch();
    batch->Delete(NodeKvHelper::FwdBase::MakeKey(root, hmac.ToMemRange()));
    batch->Put(NodeKvHelper::FwdBase::MakeKey(b.linkId, hmac.ToMemRange()), value);
    ns.store->Commit(batch);
    EXPECT_EQ(ThrownMessage([&] { raw.IsInSubtree(e.linkId.ToFileId(), c.linkId.ToFileId()); }), "Invalid key.");
    EXPECT_EQ(raw.EnumerateSubtree(a.linkId.ToFileId(), nullptr).size(), 4u) << "each entry once";

    // A purge removes the forward record and, from V11, the link reference, in one commit.
    const auto items = raw.EnumerateSubtree(c.linkId.ToFileId(), nullptr);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, c.fileId);
    raw.PurgeEntry(items[0]);
    EXPECT_FALSE(Exists(b.linkId, "c"));
    EXPECT_EQ(Count(MetaRefKvHelper::MakeKeyRange(c.fileId)), 0u);
    EXPECT_EQ(raw.ReadFsEntry(c.linkId.ToFileId()).id, FileId());
}

INSTANTIATE_TEST_SUITE_P(Formats, NamespaceManagerTest, ::testing::Values(VolmarkV7, VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

// Format V4 keeps one key per entry: names and entry keys under the parent's key.
TEST(NamespaceManagerV4Test, OneKeyRecords)
{
    Namespace ns(VolmarkV4);
    ns.M().Start(nullptr);
    const LinkId root(FsConstants::GetRootId());
    const EntryKey d = ns.M().Create({FsEntry::Dir, root, "Docs", std::nullopt, std::nullopt});
    const EntryKey f = ns.M().Create({FsEntry::File, d.linkId, "Report.txt", std::nullopt, std::nullopt});
    const EntryKey l = ns.M().Create({FsEntry::Link, d.linkId, "ln", std::string("../t"), std::nullopt});
    EXPECT_EQ(f.linkId, LinkId(f.fileId));
    std::string stored;
    LinkId link;
    ASSERT_TRUE(ns.M().TryGetEntryInfoByName(d.linkId, "REPORT.TXT", &stored, &link, nullptr, nullptr, nullptr));
    EXPECT_EQ(stored, "Report.txt");
    EXPECT_EQ(link, f.linkId);
    boost::filesystem::path target;
    ASSERT_TRUE(ns.M().GetLinkPath(l.linkId.ToFileId(), &target));
    EXPECT_EQ(target, "../t");

    FileSystemManagerBase::MoveEntryParams move;
    move.srcParent = d.linkId;
    move.dstParent = root;
    move.moved = {l.linkId, l.fileId, l.type};
    move.srcPath = "/Docs/ln";
    move.dstPath = "/ln2";
    ns.M().MoveEntry(move);
    ASSERT_TRUE(ns.M().GetLinkPath(l.linkId.ToFileId(), &target));
    EXPECT_EQ(target, "../t") << "the target is encrypted again under the new IV";
    FileId parent;
    std::string name;
    ASSERT_TRUE(ns.M().TryGetEntryInfo(l.linkId.ToFileId(), FsEntryHints(), &parent, &name));
    EXPECT_EQ(name, "ln2");
    EXPECT_EQ(parent, FsConstants::GetRootId());

    EXPECT_EQ(ThrownMessage(
                  [&] {
                      ns.M().CreateHardLink({f.linkId, f.fileId, root, "x"});
                  }),
              "Hard links are not supported on this volmark version.");
    EXPECT_EQ(ThrownMessage([&] { ns.M().CreateFromTemplate(FileMetadataTemplate{}, root.ToFileId()); }),
              "This method should only be used with the latest volmark version.");
    ns.M().DeleteEntry(f.linkId, f.fileId, FsEntry::File);
    EXPECT_FALSE(ns.M().TryGetEntryInfoByName(d.linkId, "report.txt", &stored, nullptr, nullptr, nullptr, nullptr));
    std::set<std::string> names;
    for (const auto& item : ns.M().QueryDir(root))
        names.insert(item.name);
    EXPECT_EQ(names, (std::set<std::string>{"Docs", "ln2"}));
}
