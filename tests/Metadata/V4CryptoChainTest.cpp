// The one-key crypto chain of formats up to V4 and the V3 path records with their cryptography, together:
// a raw manager double keeps backward records made by the real V3 codec under the real AES object, and a
// crypto context of format V3 reads them back. Keys derived down from share roots, the added read-only
// volume root, the audit tree's flags, a cache of size 0, ResetShares, missing and damaged records; then
// forward, backward and link pairs made and parsed through the context.

#include <gtest/gtest.h>

#include <map>

#include "Common/Exception/StartupExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Crypto/AESCrypto.h"
#include "Crypto/CryptoException.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/V3/PathKvHelperWrapper.h"
#include "Metadata/V4/FsCryptoChainCache.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
const char* const NoKeyText = "Cannot find a crypto key that decrypts the currently used object.";

// Backward path records of format V3, read through the real codec; counts its reads.
class V3RawFileSystemManager : public RawFileSystemManagerBase
{
public:
    bool TryGetEntryInfo(const FileId& entry, FileId* parent, std::string* iv, BasicMutableBuffer* encName,
                         BasicMutableBuffer* encKey) const override
    {
        ++reads;
        auto found = records.find(entry);
        if (found == records.end())
            return false;
        V3::PathKvHelper::ParseBwdValue(found->second, parent, iv, encName, encKey, nullptr);
        return true;
    }

    std::map<FileId, Tuple> records;
    mutable int reads = 0;
};

ShareAccess Share(const FileId& root, const SecureString& key, Permissions permissions)
{
    ShareAccess share;
    share.root = root;
    ShareAccess::PrincipalPermissions principal;
    principal.principalId.fill(1);
    principal.permissions = permissions;
    share.principals = {principal};
    share.access.fwdKey = key;
    share.access.permissions = permissions;
    return share;
}

// root -> S (dir) -> D (dir) -> F (file), and L (link) in D. The records are written by a context that holds
// every directory's key as a share, so the reader's derivations depend on nothing but the records.
class V4CryptoChainTest : public ::testing::Test
{
protected:
    V4CryptoChainTest()
    {
        for (const FileId& id : {root, s, d, f, l})
            keys[id] = aes.GenerateCryptoKey();
        FsCryptoContext writer(
            VolmarkV3, {Share(root, keys[root], Permissions::ReadOnly()), Share(s, keys[s], {}), Share(d, keys[d], {})},
            std::make_unique<AESCrypto>());
        const V3::PathKvHelperWrapper paths(&writer);
        Write(paths, s, root, "Shared", FsEntry::Dir);
        Write(paths, d, s, "Docs", FsEntry::Dir);
        Write(paths, f, d, "file.txt", FsEntry::File);
        Write(paths, l, d, "link", FsEntry::Link);
    }

    void Write(const V3::PathKvHelperWrapper& paths, const FileId& id, const FileId& parent, const std::string& name,
               FsEntry::Type type)
    {
        EntryKey entry{keys[id], id, LinkId(id), type, false};
        manager.records[id] = paths.MakeBwdValue(entry, parent, name, {});
    }

    std::unique_ptr<FsCryptoContext> Reader(const std::vector<ShareAccess>& shares, unsigned cacheSize = 100)
    {
        auto context = std::make_unique<FsCryptoContext>(VolmarkV3, shares, std::make_unique<AESCrypto>(), cacheSize);
        context->SetFileSystemManager(&manager);
        return context;
    }

    AESCrypto aes;
    V3RawFileSystemManager manager;
    const FileId root = FsConstants::GetRootId();
    const FileId s{Version(NodeId(1), 10)}, d{Version(NodeId(1), 11)}, f{Version(NodeId(1), 12)},
        l{Version(NodeId(1), 13)};
    std::map<FileId, SecureString> keys;
};
} // namespace

TEST_F(V4CryptoChainTest, DerivesOneKeyPerEntryBelowAShareAndCachesIt)
{
    const Permissions write{Permission::Write};
    auto context = Reader({Share(s, keys[s], write)});
    EXPECT_EQ(context->GetFwdCryptoKey(LinkId(f)), keys[f]);
    const int walked = manager.reads;
    EXPECT_EQ(walked, 2); // F and D
    EXPECT_EQ(context->GetBwdCryptoKey(LinkId(f), {}), keys[f]);
    EXPECT_EQ(context->GetFwdCryptoKey(LinkId(d)), keys[d]);
    EXPECT_EQ(manager.reads, walked);

    for (const FileId& id : {d, f})
    {
        const ShareAccess::Access access = context->GetAccessData(LinkId(id));
        EXPECT_EQ(access.fwdKey, keys[id]);
        EXPECT_FALSE(access.bwdKey.has_value());
        EXPECT_EQ(access.permissions, write);
        EXPECT_FALSE(access.inAuditTree);
        EXPECT_FALSE(access.fromChain);
    }
}

TEST_F(V4CryptoChainTest, AddedVolumeRootIsReadOnlyWithoutAKey)
{
    auto context = Reader({Share(s, keys[s], {Permission::Full})});
    const ShareAccess::Access rootAccess = context->GetAccessData(LinkId(root));
    EXPECT_EQ(rootAccess.permissions, Permissions::ReadOnly());
    EXPECT_TRUE(rootAccess.fwdKey.empty());
    EXPECT_TRUE(rootAccess.fromChain);
    EXPECT_TRUE(context->GetFwdCryptoKey(LinkId(root)).empty());

    // Nothing above S is shared: its own lookup ends at the root's empty key.
    auto below = Reader({Share(d, keys[d], {Permission::Full})});
    EXPECT_EQ(ThrownMessage([&] { below->GetFwdCryptoKey(LinkId(s)); }), NoKeyText);
    EXPECT_THROW(below->GetAccessData(LinkId(s)), AuthorizationException);

    // A share of the root itself is kept as given, with the second flag.
    auto whole = Reader({Share(root, keys[root], {Permission::Full})});
    EXPECT_EQ(whole->GetFwdCryptoKey(LinkId(f)), keys[f]);
    EXPECT_EQ(whole->GetAccessData(LinkId(f)).permissions, Permissions({Permission::Full}));
    EXPECT_TRUE(whole->GetAccessData(LinkId(f)).fromChain);
}

TEST_F(V4CryptoChainTest, EntriesBelowTheAuditRootCarryBothFlags)
{
    const FileId audit = FsConstants::GetAuditDirId();
    const FileId log{Version(NodeId(1), 20)};
    keys[audit] = aes.GenerateCryptoKey();
    keys[log] = aes.GenerateCryptoKey();
    {
        FsCryptoContext writer(VolmarkV3, {Share(root, keys[root], {}), Share(audit, keys[audit], {})},
                               std::make_unique<AESCrypto>());
        const V3::PathKvHelperWrapper paths(&writer);
        Write(paths, audit, root, ".audit", FsEntry::Dir);
        Write(paths, log, audit, "log", FsEntry::File);
    }
    auto context = Reader({Share(root, keys[root], {Permission::Full})});
    const ShareAccess::Access inAudit = context->GetAccessData(LinkId(log));
    EXPECT_EQ(inAudit.fwdKey, keys[log]);
    EXPECT_TRUE(inAudit.inAuditTree);
    EXPECT_TRUE(inAudit.fromChain);
    EXPECT_FALSE(context->GetAccessData(LinkId(f)).inAuditTree);

    auto shared = Reader({Share(audit, keys[audit], {Permission::Read})});
    EXPECT_TRUE(shared->GetAccessData(LinkId(log)).inAuditTree);
}

TEST_F(V4CryptoChainTest, CacheOfSizeZeroWalksEveryTimeButKeepsTheShares)
{
    const std::vector<ShareAccess> shares = {Share(s, keys[s], {Permission::Read})};
    V4::FsCryptoChainCache chain(shares, &manager, &aes, 0);
    EXPECT_EQ(chain.GetCryptoKey(f), keys[f]);
    const int first = manager.reads;
    EXPECT_EQ(chain.GetCryptoKey(f), keys[f]);
    EXPECT_EQ(manager.reads, 2 * first);
    EXPECT_EQ(chain.GetCache().Size(), 2u); // S and the added volume root
    EXPECT_TRUE(chain.GetCache().IsPinned(s));
    EXPECT_TRUE(chain.GetCache().IsPinned(root));

    V4::FsCryptoChainCache roomy(shares, &manager, &aes, 1);
    roomy.GetCryptoKey(f);
    EXPECT_TRUE(roomy.GetCache().Contains(f));
    EXPECT_FALSE(roomy.GetCache().Contains(d)); // evicted by F, the more recent
}

TEST_F(V4CryptoChainTest, ResetSharesDropsEveryDerivedRecord)
{
    auto context = Reader({Share(s, keys[s], {Permission::Read})});
    EXPECT_EQ(context->GetFwdCryptoKey(LinkId(f)), keys[f]);
    context->ResetShares({Share(d, keys[d], {Permission::Write})});
    EXPECT_EQ(ThrownMessage([&] { context->GetFwdCryptoKey(LinkId(s)); }), NoKeyText);
    EXPECT_EQ(context->GetAccessData(LinkId(f)).permissions, Permissions({Permission::Write}));
}

TEST_F(V4CryptoChainTest, MissingAndDamagedRecordsFailWithTheirErrors)
{
    struct Case
    {
        const char* name;
        std::function<void(V3RawFileSystemManager&)> damage;
        std::string keyError;    // from the key getters
        std::string accessError; // from GetAccessData
    };
    const std::string inconsistent = "Invalid key Inconsistent PATH_BWD keyspace chain";
    const std::vector<Case> cases = {
        {"no record of the entry", [&](V3RawFileSystemManager& m) { m.records.erase(f); }, "Invalid key.",
         "Invalid key."},
        {"no record further up", [&](V3RawFileSystemManager& m) { m.records.erase(d); }, inconsistent, inconsistent},
        {"no key in the entry's record",
         [&](V3RawFileSystemManager& m)
         {
             Tuple& value = m.records[f];
             value.Resize(3);
         },
         "Missing crypto key !", "Missing crypto key !"},
        {"a short key further up",
         [&](V3RawFileSystemManager& m)
         {
             Tuple& value = m.records[d];
             value.Set(3, MemRange("sixteen bytes...", 16));
         },
         "Missing crypto key !", "Missing crypto key !"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        V3RawFileSystemManager damaged = manager;
        c.damage(damaged);
        auto context = Reader({Share(s, keys[s], {Permission::Read})});
        context->SetFileSystemManager(&damaged);
        EXPECT_EQ(ThrownMessage([&] { context->GetFwdCryptoKey(LinkId(f)); }), c.keyError);
        EXPECT_EQ(ThrownMessage([&] { context->GetAccessData(LinkId(f)); }), c.accessError);
    }

    // The key getters turn the invalid key into a CryptoException; GetAccessData keeps it.
    manager.records.erase(f);
    auto context = Reader({Share(s, keys[s], {Permission::Read})});
    EXPECT_THROW(context->GetFwdCryptoKey(LinkId(f)), CryptoException);
    EXPECT_THROW(context->GetAccessData(LinkId(f)), InvalidKeyException);
}

TEST_F(V4CryptoChainTest, MissingKeyIsFoundBeforeAnythingIsDecrypted)
{
    // F's record is whole, D's has no key: the walk stops at D before any decryption, so nothing is cached.
    manager.records[d].Resize(3);
    V4::FsCryptoChainCache chain({Share(s, keys[s], {Permission::Read})}, &manager, &aes, 10);
    EXPECT_THROW(chain.GetCryptoKey(f), DataCorruptedException);
    EXPECT_FALSE(chain.GetCache().Contains(f));
    EXPECT_FALSE(chain.GetCache().Contains(d));
}

TEST_F(V4CryptoChainTest, PathPairsRoundTripThroughTheContext)
{
    auto context = Reader({Share(s, keys[s], {Permission::Full})});
    const V3::PathKvHelperWrapper paths(context.get());

    EntryKey made{SecureString(), f, LinkId(f), FsEntry::File, false};
    const Tuple key = paths.MakeFwdKey(d, "file.txt");
    const Tuple value = paths.MakeFwdValue(d, "file.txt", made);
    FileId parent;
    std::string name;
    EntryKey parsed;
    parsed.shared = true;
    parsed.key = SecureString("kept");
    paths.ParseFwdKeyValue(key, value, &parent, &name, &parsed);
    EXPECT_EQ(parent, d);
    EXPECT_EQ(name, "file.txt");
    EXPECT_EQ(parsed.fileId, f);
    EXPECT_EQ(parsed.linkId, LinkId(f));
    EXPECT_EQ(parsed.type, FsEntry::File);
    EXPECT_FALSE(parsed.shared);
    EXPECT_EQ(parsed.key, SecureString("kept")); // a forward pair carries no key
    FileId child;
    paths.ParseFwdValue(value, &child);
    EXPECT_EQ(child, f);
    // Each write draws a fresh IV.
    EXPECT_NE(Tuple(paths.MakeFwdValue(d, "file.txt", made)).Get(0).AsMemRange().ToString(),
              value.Get(0).AsMemRange().ToString());

    // A value paired with the key of another name fails the HMAC test.
    EXPECT_EQ(
        ThrownMessage([&] { paths.ParseFwdKeyValue(paths.MakeFwdKey(d, "other"), value, &parent, &name, &parsed); }),
        "HMAC mismatch.");
    // A key without a value gives the parent only.
    EntryKey untouched{SecureString("k"), s, LinkId(s), FsEntry::Dir, true};
    std::string keptName = "kept";
    paths.ParseFwdKeyValue(key, Tuple(), &parent, &keptName, &untouched);
    EXPECT_EQ(keptName, "kept");
    EXPECT_EQ(untouched.fileId, s);
    EXPECT_EQ(untouched.type, FsEntry::Dir);
    EXPECT_FALSE(untouched.shared);

    // Backward pair: the key and the list come back.
    Uuid share;
    std::fill(std::begin(share.data), std::end(share.data), 0x5a);
    EntryKey dir{keys[d], d, LinkId(d), FsEntry::Dir, false};
    const Tuple bwd = paths.MakeBwdValue(dir, s, "Docs", {share});
    EntryKey back;
    std::vector<Uuid> sharedTo;
    paths.ParseBwdKeyValue(paths.MakeBwdKey(d), bwd, &back, &parent, &name, &sharedTo);
    EXPECT_EQ(back.fileId, d);
    EXPECT_EQ(back.key, keys[d]);
    EXPECT_EQ(parent, s);
    EXPECT_EQ(name, "Docs");
    EXPECT_EQ(sharedTo, std::vector<Uuid>{share});
    EXPECT_EQ(V3::PathKvHelperWrapper::GetParentIdFromBwdValue(bwd), s);
    // Without an entry key the record has three elements and the entry's key stays.
    EntryKey keyless{SecureString(), d, LinkId(d), FsEntry::Dir, false};
    const Tuple noKey = paths.MakeBwdValue(keyless, s, "Docs", {});
    EXPECT_EQ(noKey.ElementCount(), 3u);
    EntryKey keep{SecureString("mine"), FileId(), LinkId(), FsEntry::None, false};
    paths.ParseBwdKeyValue(paths.MakeBwdKey(d), noKey, &keep, &parent, &name, &sharedTo);
    EXPECT_EQ(keep.key, SecureString("mine"));
    EXPECT_TRUE(sharedTo.empty());

    // Link: the target is encrypted under the link entry's own key, which the parse takes from the chain.
    EntryKey link{keys[l], l, LinkId(l), FsEntry::Link, false};
    const Tuple linkValue = paths.MakeLinkValue(link, "../target");
    EntryKey readLink;
    std::string target;
    OptionalParentId noParent;
    paths.ParseLinkKeyValue(paths.MakeLinkKey(l, d), linkValue, &readLink, &noParent, &target);
    EXPECT_EQ(target, "../target");
    EXPECT_EQ(readLink.fileId, l);
    EXPECT_EQ(readLink.key, keys[l]);
    EXPECT_FALSE(noParent.IsPresent());

    // A parent whose key cannot be had refuses to encrypt rather than use an empty key.
    auto narrow = Reader({Share(d, keys[d], {Permission::Full})});
    const V3::PathKvHelperWrapper narrowPaths(narrow.get());
    EXPECT_EQ(ThrownMessage([&] { narrowPaths.MakeFwdValue(root, "x", made); }), NoKeyText);
}
