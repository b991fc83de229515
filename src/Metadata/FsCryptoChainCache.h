#pragma once
// FsCryptoChainCache: the key chain of formats above V4.
//
// Every entry has a forward key and a backward key (a directory has two keys, any other entry one key used
// both ways). Its backward path record holds, each 32 bytes, AES-256-GCM without tag under the entry's IV
// (the backward key's HMAC prefix widened to 12 bytes):
//
//   encrypted forward key          under the parent's forward key
//   encrypted backward key (dirs)  under the entry's own forward key
//   encrypted parent backward key  under the entry's backward key
//
// So from a share root's keys the chain derives the keys of everything below it (forward walk: up to the
// nearest cached ancestor with a forward key, then decrypt down) and the backward keys of every ancestor
// (backward walk from a share below the entry up to the volume root), but no ancestor's forward key.
//
//   share root (pinned, needsMerge)           forward lookup of E:
//        |                                      walk E -> ... -> nearest cached ancestor A with fwdKey
//       dir D   fwd(D) = dec(fwd(root), encFwd(D))   decrypt down A -> ... -> E, caching each step
//        |                                      permissions: per principal the nearer share overrides,
//       file E  fwd(E) = dec(fwd(D), encFwd(E))     the set is the union over principals
//
// Every derived key is cached (CryptoKeyCache, capacity max(cacheSize, 4 * shares)); share roots are
// pinned. An empty key is never an answer: lookups that end with one try the next strategy and finally
// throw CryptoException. Keys, names and link targets are never logged.
//
// No locks: one thread at a time (the volmark's file system actor).

#include <memory>
#include <optional>
#include <vector>

#include "Crypto/AESCryptoKey.h"
#include "Metadata/CryptoKeyCache.h"
#include "Metadata/FsCryptoChain.h"

class FsCryptoChainCache : public FsCryptoChain
{
public:
    struct CacheEntry
    {
        std::optional<SecureString> fwdKey;
        SecureString bwdKey;
        std::shared_ptr<const std::vector<ShareAccess::PrincipalPermissions>> principalPermissions;
        bool needsMerge = false;
        Permissions permissions;
        bool inAuditTree = false;
    };

    FsCryptoChainCache(const std::vector<ShareAccess>& shares, const RawFileSystemManagerBase* manager,
                       const AESCryptoBase* aes, unsigned cacheSize);

    void ResetShares(const std::vector<ShareAccess>& shares) override;
    SecureString GetFwdCryptoKey(const LinkId& link) const override;
    SecureString GetBwdCryptoKey(const LinkId& link, const FsEntryHints& hints) const override;
    ShareAccess::Access GetAccessData(const LinkId& link) const override;
    // Keeps the manager only when it is a RawFileSystemManager (the newest-format class).
    void SetRawFileSystemManager(const RawFileSystemManagerBase* manager) override;

    // For tests: the cache in use.
    const CryptoKeyCache<CacheEntry>& GetCache() const { return *m_keyCache; }

private:
    struct FwdStep
    {
        FileId id;
        std::string iv;
        FsEntry::Type type = FsEntry::None;
        MutableBuffer encFwdKey;
        std::optional<MutableBuffer> encBwdKey;
    };
    struct BwdStep
    {
        FileId id; // the parent reached
        std::string iv;
        MutableBuffer encKey;
    };
    class PermissionsCalculator;

    void CreateCache();
    const RawFileSystemManager& Manager() const;
    bool FetchParentKeysFwd(const FileId& id, std::vector<FwdStep>* out, CacheEntry* top, FileId* topId) const;
    CacheEntry DoDecryptFwdKeyChain(CacheEntry top, std::vector<FwdStep>& steps) const;
    CacheEntry GetAndCacheFwdEntryChain(const FileId& id) const;
    bool TryGetAndCacheFwdEntryChain(const FileId& id, CacheEntry* out) const;
    bool FindChildShare(const FileId& id, CacheEntry* entry, FileId* shareId) const;
    SecureString GetBwdKey(const FileId& id, const FileId& shareId, const CacheEntry& shareEntry) const;
    bool TryGetBwdKeyUsingHints(const FileId& id, const FsEntryHints& hints, SecureString* key) const;
    bool TryGetBwdKeyUsingFwdChain(const FileId& id, SecureString* key) const;
    bool TryGetBwdKeyUsingBwdChain(const FileId& id, SecureString* key) const;
    SecureString DecryptKey(const MemRange& cipher, const SecureString& key, const std::string& iv) const;

    std::vector<ShareAccess> m_shares;
    const RawFileSystemManager* m_rawFsManager = nullptr;
    const AESCryptoBase* m_aes;
    std::shared_ptr<CryptoKeyCache<CacheEntry>> m_keyCache;
    uint32_t m_cacheSize;
    // The AES key of the decryption under way, reused so that a walk allocates none (wiped after each use).
    mutable AESCryptoKey m_scratchKey;
};
