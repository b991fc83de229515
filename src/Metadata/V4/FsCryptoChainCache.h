#pragma once
// V4::FsCryptoChainCache: the key chain of volmarks of format V4 and below, where an entry has one key and
// its backward path record holds that key encrypted under the parent's key (AES-256-GCM without tag, with
// the IV stored in the record). The chain knows forward steps only:
//
//   share root S (pinned access record)       lookup of E:
//        |                                      walk E -> ... up to the nearest cached ancestor A
//       dir D   key(D) = dec(key(S), enc(D))    decrypt down A -> ... -> E, caching one access record per step
//        |                                      (no backward key; the permissions of A, copied unchanged)
//       file E  key(E) = dec(key(D), enc(E))
//
// The cache holds one ShareAccess::Access per entry: the shares, pinned, and the derived records, which
// leave least recently used first beyond `cacheSize`. When the share list lacks the volume root, a root
// record with an empty key and read permission is added, so every walk ends at a cached ancestor; a walk
// that ends there fails with the empty-key error. The volume root's record carries the second flag; the
// audit root directory and everything below it both flags.
//
// Failures: no backward record for the entry (InvalidKeyException "Invalid key.", a CryptoException of that
// text from the key getters) or further up ("Invalid key Inconsistent PATH_BWD keyspace chain"); a step
// whose encrypted key is not one 32-byte cipher (DataCorruptedException "Missing crypto key !", found before
// anything is decrypted); an empty key above (AuthorizationException "Cannot find a crypto key that decrypts
// the currently used object."). Records cached before a failure stay. Keys are never logged.
//
// No locks: one thread at a time (the volmark's file system actor).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Metadata/CryptoKeyCache.h"
#include "Metadata/FsCryptoChain.h"

class FsCryptoChainCacheHelper
{
public:
    // Called per step with (child, parent, IV, encrypted key of the child); false stops the walk.
    using EncryptedEntryVisitor =
        std::function<bool(const FileId& child, const FileId& parent, std::string* iv, BasicMutableBuffer* encKey)>;

    explicit FsCryptoChainCacheHelper(const RawFileSystemManagerBase* manager = nullptr) : m_manager(manager) {}

    void SetFileSystemManager(const RawFileSystemManagerBase* manager) { m_manager = manager; }
    // The share roots' access records (a read-only volume root added when missing), pinned, in a cache of
    // exactly `cacheSize` unpinned records.
    static std::shared_ptr<CryptoKeyCache<ShareAccess::Access>>
    CreateCryptoCache(const std::vector<ShareAccess>& shares, unsigned cacheSize);
    // Walks the backward path records up from `start` until the visitor stops or the volume root is reached.
    void IterateParentKeys(const FileId& start, const EncryptedEntryVisitor& visitor) const;

private:
    const RawFileSystemManagerBase* m_manager;
};

namespace V4
{
class FsCryptoChainCache : public FsCryptoChain
{
public:
    FsCryptoChainCache(const std::vector<ShareAccess>& shares, const RawFileSystemManagerBase* manager,
                       const AESCryptoBase* aes, unsigned cacheSize);

    void ResetShares(const std::vector<ShareAccess>& shares) override;
    // Both give the entry's one key; the hints are not used.
    SecureString GetFwdCryptoKey(const LinkId& link) const override;
    SecureString GetBwdCryptoKey(const LinkId& link, const FsEntryHints& hints) const override;
    ShareAccess::Access GetAccessData(const LinkId& link) const override;
    // Any raw file system manager: the chain reads only the five-field backward record.
    void SetRawFileSystemManager(const RawFileSystemManagerBase* manager) override;

    SecureString GetCryptoKey(const FileId& id) const;

    // For tests: the cache in use.
    const CryptoKeyCache<ShareAccess::Access>& GetCache() const { return *m_keyCache; }

private:
    struct Step
    {
        FileId id;
        std::string iv;
        MutableBuffer encKey;
    };

    ShareAccess::Access DecryptKeyChain(const ShareAccess::Access& top, std::vector<Step>& steps) const;
    SecureString DecryptSecure(const MemRange& cipher, const SecureString& key, const std::string& iv) const;

    const AESCryptoBase* m_aes;
    std::shared_ptr<CryptoKeyCache<ShareAccess::Access>> m_keyCache;
    FsCryptoChainCacheHelper m_chainHelper;
    uint32_t m_cacheSize;
};
} // namespace V4
