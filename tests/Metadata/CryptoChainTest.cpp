// The crypto context and its key chain over a fake raw manager holding records made by the real codecs
// and the real AES object: keys derived down from share roots and up from shares below, nested shares with
// overriding and merged permissions, the audit root, ResetShares, pins against eviction, tampered and
// missing records, and the key cache's LRU rules.

#include <gtest/gtest.h>

#include "Common/Exception/StartupExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Crypto/AESCrypto.h"
#include "Crypto/CryptoException.h"
#include "FakeRawFileSystemManager.h"
#include "Metadata/CryptoKeyCache.h"
#include "Metadata/FsCryptoChainCache.h"
#include "Metadata/FsCryptoContext.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
const char* const NoKeyText = "Cannot find a crypto key that decrypts the currently used object.";

ShareAccess::PrincipalPermissions Principal(uint8_t id, Permissions permissions)
{
    ShareAccess::PrincipalPermissions p;
    p.principalId.fill(id);
    p.permissions = permissions;
    return p;
}

ShareAccess Share(const FileId& root, const CryptoKeys& keys, std::vector<ShareAccess::PrincipalPermissions> principals)
{
    ShareAccess share;
    share.root = root;
    share.principals = std::move(principals);
    share.access.fwdKey = keys.fwdKey;
    share.access.bwdKey = keys.bwdKey;
    for (const auto& p : share.principals)
        share.access.permissions.Add(p.permissions);
    return share;
}

// root -> S (dir, shared) -> D (dir) -> F (file); E is a second file in S.
class CryptoChainTest : public ::testing::Test
{
protected:
    CryptoChainTest() : manager(aes)
    {
        rootKeys = CreateCryptoKeys(FsEntry::Dir, &keyMaker);
        sKeys = CreateCryptoKeys(FsEntry::Dir, &keyMaker);
        dKeys = CreateCryptoKeys(FsEntry::Dir, &keyMaker);
        fKeys = CreateCryptoKeys(FsEntry::File, &keyMaker);
        eKeys = CreateCryptoKeys(FsEntry::File, &keyMaker);
        manager.Add(root, rootKeys, s, "Shared", FsEntry::Dir, sKeys);
        manager.Add(s, sKeys, d, "Docs", FsEntry::Dir, dKeys);
        manager.Add(d, dKeys, f, "file.txt", FsEntry::File, fKeys);
        manager.Add(s, sKeys, e, "other", FsEntry::File, eKeys);
    }

    std::unique_ptr<FsCryptoContext> MakeContext(const std::vector<ShareAccess>& shares, unsigned cacheSize = 100)
    {
        auto context = std::make_unique<FsCryptoContext>(VolmarkV11, shares, std::make_unique<AESCrypto>(), cacheSize);
        context->SetFileSystemManager(&manager);
        return context;
    }

    AESCrypto aes;
    FsCryptoContext keyMaker{VolmarkV11, {}, std::make_unique<AESCrypto>()};
    FakeRawFileSystemManager manager;
    const FileId root = FsConstants::GetRootId();
    const FileId s{Version(NodeId(1), 10)}, d{Version(NodeId(1), 11)}, f{Version(NodeId(1), 12)},
        e{Version(NodeId(1), 13)};
    CryptoKeys rootKeys, sKeys, dKeys, fKeys, eKeys;
};
} // namespace

TEST_F(CryptoChainTest, DerivesKeysBelowAShareAndCachesThem)
{
    auto context = MakeContext({Share(s, sKeys, {Principal(1, {Permission::Read})})});
    EXPECT_EQ(context->GetFwdCryptoKey(LinkId(f)), fKeys.fwdKey);
    const int walked = manager.reads;
    EXPECT_GE(walked, 3); // F, D, and S's own record looking for an enclosing share
    EXPECT_EQ(context->GetFwdCryptoKey(LinkId(f)), fKeys.fwdKey);
    EXPECT_EQ(context->GetBwdCryptoKey(LinkId(d), {}), dKeys.bwdKey);
    EXPECT_EQ(context->GetBwdCryptoKey(LinkId(f), {}), fKeys.fwdKey); // a file's keys are one
    EXPECT_EQ(manager.reads, walked);                                 // all cache hits

    const ShareAccess::Access access = context->GetAccessData(LinkId(f));
    EXPECT_EQ(access.fwdKey, fKeys.fwdKey);
    EXPECT_EQ(access.permissions, Permissions({Permission::Read}));
    EXPECT_FALSE(access.inAuditTree);
    EXPECT_TRUE(access.fromChain);
}

TEST_F(CryptoChainTest, DerivesBackwardKeysOfAncestorsButNoForwardKey)
{
    auto context = MakeContext({Share(d, dKeys, {Principal(1, {Permission::Write})})});
    EXPECT_EQ(context->GetBwdCryptoKey(LinkId(s), {}), sKeys.bwdKey);
    EXPECT_EQ(context->GetBwdCryptoKey(LinkId(root), {}), rootKeys.bwdKey);
    EXPECT_EQ(ThrownMessage([&] { context->GetFwdCryptoKey(LinkId(s)); }),
              "Could not find fwd crypto key for " + s.GetVersion().ToString());
    // A sibling of the share lies outside it.
    EXPECT_EQ(ThrownMessage([&] { context->GetFwdCryptoKey(LinkId(e)); }),
              "Could not find fwd crypto key for " + e.GetVersion().ToString());
    const ShareAccess::Access ancestor = context->GetAccessData(LinkId(s));
    EXPECT_TRUE(ancestor.fwdKey.empty());
    EXPECT_EQ(*ancestor.bwdKey, sKeys.bwdKey);
    EXPECT_EQ(ancestor.permissions, Permissions::ReadOnly());
}

TEST_F(CryptoChainTest, NestedSharesOverridePerPrincipalAndUniteTheRest)
{
    auto context =
        MakeContext({Share(s, sKeys, {Principal(1, {Permission::Full})}),
                     Share(d, dKeys, {Principal(1, {Permission::Read}), Principal(2, {Permission::Write})})});
    const ShareAccess::Access below = context->GetAccessData(LinkId(f));
    EXPECT_EQ(below.fwdKey, fKeys.fwdKey);
    EXPECT_EQ(below.permissions, Permissions({Permission::Read, Permission::Write}));
    // The inner root keeps its own keys.
    EXPECT_EQ(context->GetFwdCryptoKey(LinkId(d)), dKeys.fwdKey);
    EXPECT_EQ(context->GetAccessData(LinkId(e)).permissions, Permissions({Permission::Full}));
}

TEST_F(CryptoChainTest, EntriesInTheAuditTreeAreMarked)
{
    const FileId audit = FsConstants::GetAuditDirId();
    const CryptoKeys auditKeys = CreateCryptoKeys(FsEntry::Dir, &keyMaker);
    const FileId log{Version(NodeId(1), 20)};
    const CryptoKeys logKeys = CreateCryptoKeys(FsEntry::File, &keyMaker);
    manager.Add(root, rootKeys, audit, ".audit", FsEntry::Dir, auditKeys);
    manager.Add(audit, auditKeys, log, "log", FsEntry::File, logKeys);
    auto context = MakeContext({Share(root, rootKeys, {Principal(1, {Permission::Full})})});
    EXPECT_TRUE(context->GetAccessData(LinkId(log)).inAuditTree);
    EXPECT_FALSE(context->GetAccessData(LinkId(f)).inAuditTree);
}

TEST_F(CryptoChainTest, ResetSharesDropsEveryDerivedKey)
{
    auto context = MakeContext({Share(s, sKeys, {Principal(1, {Permission::Read})})});
    EXPECT_EQ(context->GetFwdCryptoKey(LinkId(f)), fKeys.fwdKey);
    context->ResetShares({Share(e, eKeys, {Principal(1, {Permission::Read})})});
    EXPECT_EQ(ThrownMessage([&] { context->GetFwdCryptoKey(LinkId(f)); }),
              "Could not find fwd crypto key for " + f.GetVersion().ToString());
    EXPECT_EQ(context->GetFwdCryptoKey(LinkId(e)), eKeys.fwdKey);
}

TEST_F(CryptoChainTest, ShareRootsStayPinnedWhileDerivedKeysAreEvicted)
{
    FsCryptoChainCache chain({Share(s, sKeys, {Principal(1, {Permission::Read})})}, &manager, &aes, 0);
    EXPECT_EQ(chain.GetCache().GetCapacity(), 4u); // four per share when the size asked is smaller
    std::vector<FileId> files;
    for (uint64_t i = 0; i < 10; ++i)
    {
        files.emplace_back(Version(NodeId(2), 100 + i));
        manager.Add(s, sKeys, files.back(), "f" + std::to_string(i), FsEntry::File, fKeys);
        EXPECT_EQ(chain.GetFwdCryptoKey(LinkId(files.back())), fKeys.fwdKey);
    }
    EXPECT_TRUE(chain.GetCache().IsPinned(s));
    EXPECT_EQ(chain.GetCache().Size(), 5u); // the root and the four most recent files
    EXPECT_FALSE(chain.GetCache().Contains(files.front()));
    EXPECT_TRUE(chain.GetCache().Contains(files.back()));
    FsCryptoChainCache big({Share(s, sKeys, {}), Share(d, dKeys, {})}, &manager, &aes, 5);
    EXPECT_EQ(big.GetCache().GetCapacity(), 8u);
}

TEST_F(CryptoChainTest, TamperedAndMissingRecordsFail)
{
    auto context = MakeContext({Share(s, sKeys, {Principal(1, {Permission::Read})})});
    // A forward key that is not one 32-byte cipher.
    KeyValue& record = manager.Record(f);
    const KeyValue original = record;
    MutableBuffer name, fwd, parentKey;
    std::optional<MutableBuffer> dir;
    FsEntry::Type type;
    BwdKvHelper().ParseValue(record.value, &name, &type, &fwd, &dir, &parentKey);
    record.value = BwdKvHelper().MakeValue(name.ToMemRange(), type, MemRange(fwd.Data(), 31), std::nullopt,
                                           parentKey.ToMemRange());
    EXPECT_EQ(ThrownMessage([&] { context->GetFwdCryptoKey(LinkId(f)); }), "Missing crypto key !");
    EXPECT_THROW(context->GetFwdCryptoKey(LinkId(f)), DataCorruptedException);

    // A flipped bit decrypts silently to another key: there is no tag to check.
    record = original;
    BwdKvHelper().ParseValue(record.value, &name, &type, &fwd, &dir, &parentKey);
    fwd.MutableData()[0] ^= 1;
    record.value =
        BwdKvHelper().MakeValue(name.ToMemRange(), type, fwd.ToMemRange(), std::nullopt, parentKey.ToMemRange());
    EXPECT_NE(context->GetFwdCryptoKey(LinkId(f)), fKeys.fwdKey);

    const FileId lost{Version(NodeId(3), 1)};
    EXPECT_EQ(ThrownMessage([&] { context->GetFwdCryptoKey(LinkId(lost)); }), "Invalid key.");
    manager.Remove(d);
    auto fresh = MakeContext({Share(s, sKeys, {})});
    record = original;
    EXPECT_EQ(ThrownMessage([&] { fresh->GetFwdCryptoKey(LinkId(f)); }),
              "Invalid key Inconsistent PATH_BWD keyspace chain");
}

TEST_F(CryptoChainTest, AnEmptyBackwardKeyIsNoAnswer)
{
    auto context = MakeContext({Share(d, dKeys, {Principal(1, {Permission::Read})})});
    // The root becomes known by its backward key only; as a hint for D it yields an empty key, and the
    // forward chain must still answer.
    EXPECT_EQ(context->GetBwdCryptoKey(LinkId(root), {}), rootKeys.bwdKey);
    EXPECT_EQ(context->GetBwdCryptoKey(LinkId(d), FsEntryHints{root}), dKeys.bwdKey);
    EXPECT_EQ(context->GetBwdCryptoKey(LinkId(f), FsEntryHints{root}), fKeys.fwdKey);

    // A share without a backward key answers no backward lookup with an empty key.
    ShareAccess noBwd = Share(e, eKeys, {});
    noBwd.access.bwdKey.reset();
    auto other = MakeContext({noBwd});
    EXPECT_EQ(ThrownMessage([&] { other->GetBwdCryptoKey(LinkId(e), {}); }),
              "Could not find bwd key for " + e.GetVersion().ToString());
}

TEST_F(CryptoChainTest, ContextRefusesEmptyKeysAndMakesEntryKeys)
{
    auto context = MakeContext({});
    const std::string iv(12, '\0');
    EXPECT_EQ(ThrownMessage([&] { context->Encrypt(std::string("x"), AESCryptoKey(SecureString(), iv)); }), NoKeyText);
    EXPECT_EQ(ThrownMessage([&] { context->Encrypt(SecureString("x"), AESCryptoKey(SecureString(), iv)); }), NoKeyText);
    EXPECT_EQ(ThrownMessage([&] { context->Decrypt(MemRange("x", 1), AESCryptoKey(SecureString(), iv)); }), NoKeyText);
    EXPECT_EQ(ThrownMessage([&] { context->DecryptSecure(MemRange("x", 1), AESCryptoKey(SecureString(), iv)); }),
              NoKeyText);
    // GetAccessData of the volume root without any key: empty keys, read only.
    const ShareAccess::Access rootAccess = context->GetAccessData(LinkId(root));
    EXPECT_TRUE(rootAccess.fwdKey.empty());
    EXPECT_EQ(rootAccess.permissions, Permissions::ReadOnly());
    EXPECT_EQ(ThrownMessage([&] { context->GetAccessData(LinkId(f)); }),
              "Could not find access data key for " + f.GetVersion().ToString());

    const CryptoKeys dir = CreateCryptoKeys(FsEntry::Dir, context.get());
    EXPECT_EQ(dir.fwdKey.size(), 32u);
    EXPECT_EQ(dir.bwdKey.size(), 32u);
    EXPECT_NE(dir.fwdKey, dir.bwdKey);
    for (FsEntry::Type type : {FsEntry::File, FsEntry::Link, FsEntry::DataStream})
    {
        const CryptoKeys keys = CreateCryptoKeys(type, context.get());
        EXPECT_EQ(keys.bwdKey, keys.fwdKey);
    }
    const FileMetadataTemplate withSecond{SecureString(32, 'a'), SecureString(32, 'b')};
    EXPECT_EQ(CreateCryptoKeysFromTemplate(withSecond, FsEntry::File, context.get()).bwdKey, SecureString(32, 'b'));
    const FileMetadataTemplate single{SecureString(32, 'a'), std::nullopt};
    const CryptoKeys fromDir = CreateCryptoKeysFromTemplate(single, FsEntry::Dir, context.get());
    EXPECT_EQ(fromDir.fwdKey, SecureString(32, 'a'));
    EXPECT_NE(fromDir.bwdKey, fromDir.fwdKey);
    EXPECT_EQ(CreateCryptoKeysFromTemplate(single, FsEntry::File, context.get()).bwdKey, SecureString(32, 'a'));
}

TEST(CryptoKeyCacheTest, LeastRecentlyUsedUnpinnedEntriesLeaveFirst)
{
    auto id = [](uint64_t n) { return FileId(Version(NodeId(1), n)); };
    struct Step
    {
        char op; // p: put, P: pinned put, g: get
        uint64_t id;
    };
    struct Case
    {
        const char* name;
        uint64_t capacity;
        std::vector<Step> steps;
        std::vector<uint64_t> present, absent, pinned;
    };
    const std::vector<Case> cases = {
        {"oldest leaves", 2, {{'p', 1}, {'p', 2}, {'p', 3}}, {2, 3}, {1}, {}},
        {"a read refreshes", 2, {{'p', 1}, {'p', 2}, {'g', 1}, {'p', 3}}, {1, 3}, {2}, {}},
        {"pinned do not count",
         1,
         {{'P', 1}, {'P', 2}, {'P', 3}, {'P', 4}, {'P', 5}, {'p', 6}},
         {1, 2, 3, 4, 5, 6},
         {},
         {1, 2, 3, 4, 5}},
        {"capacity 0 keeps pinned only", 0, {{'p', 1}, {'P', 2}}, {2}, {1}, {2}},
        {"no put unpins", 1, {{'p', 1}, {'P', 1}, {'P', 1}, {'p', 1}, {'p', 2}}, {1, 2}, {}, {1}},
        {"overwrite refreshes without evicting", 2, {{'p', 1}, {'p', 2}, {'p', 1}, {'p', 3}}, {1, 3}, {2}, {}},
    };
    for (const Case& c : cases)
    {
        CryptoKeyCache<int> cache(c.capacity);
        for (const Step& step : c.steps)
        {
            int value = 0;
            if (step.op == 'g')
                EXPECT_TRUE(cache.TryGetCryptoKey(id(step.id), &value)) << c.name;
            else
                cache.PutCryptoKey(id(step.id), static_cast<int>(step.id), step.op == 'P');
        }
        for (uint64_t n : c.present)
            EXPECT_TRUE(cache.Contains(id(n))) << c.name << " " << n;
        for (uint64_t n : c.absent)
        {
            int value = -1;
            EXPECT_FALSE(cache.TryGetCryptoKey(id(n), &value)) << c.name << " " << n;
            EXPECT_EQ(value, -1);
        }
        for (uint64_t n : c.pinned)
            EXPECT_TRUE(cache.IsPinned(id(n))) << c.name << " " << n;
    }
}
