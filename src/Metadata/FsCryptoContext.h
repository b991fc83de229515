#pragma once
// FsCryptoContext: the one object through which the metadata layers of a linked volmark get entry keys and
// access data, and encrypt or decrypt with a given key. It owns the volmark's AES object and its key chain
// (chosen by format), and borrows the raw file system manager given by SetFileSystemManager; until then
// only the share roots can be answered.
//
// Encryption is AES-256-GCM without tag; names and keys of path records use the IV taken from the name
// HMAC, attribute values fresh IVs (AESCryptoKey::IV_AUTO_GENERATE). An empty key is refused before any
// AES work, with AuthorizationException "Cannot find a crypto key that decrypts the currently used object.".
//
// No locks: one thread at a time (the file system actor of the volmark).

#include <memory>
#include <vector>

#include "Crypto/AESCryptoBase.h"
#include "Metadata/FsCryptoChain.h"

class FsCryptoContextBase
{
public:
    virtual ~FsCryptoContextBase() = default;
    virtual void ResetShares(const std::vector<ShareAccess>& shares) = 0;
    virtual SecureString GetFwdCryptoKey(const LinkId& link) const = 0;
    virtual SecureString GetBwdCryptoKey(const LinkId& link, const FsEntryHints& hints) const = 0;
    virtual ShareAccess::Access GetAccessData(const LinkId& link) const = 0;
    virtual MutableBuffer GetHmac(const std::string& text, const SecureString& key) const = 0;
    virtual AESValue Encrypt(const std::string& plain, const AESCryptoKey& key) const = 0;
    virtual AESValue Encrypt(const SecureString& plain, const AESCryptoKey& key) const = 0;
    virtual std::string Decrypt(const MemRange& cipher, const AESCryptoKey& key) const = 0;
    virtual SecureString DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const = 0;
    virtual SecureString GenerateCryptoKey() const = 0;
};

// The keys of one entry; a directory has two, any other entry one used both ways.
struct CryptoKeys
{
    SecureString fwdKey;
    SecureString bwdKey;
};

class FsCryptoContext : public FsCryptoContextBase
{
public:
    static constexpr unsigned DefaultCacheSize = 10000;

    FsCryptoContext(VolmarkVersion version, const std::vector<ShareAccess>& shares, std::unique_ptr<AESCryptoBase> aes,
                    unsigned cacheSize = DefaultCacheSize);
    ~FsCryptoContext() override;

    void SetFileSystemManager(const RawFileSystemManagerBase* manager);

    void ResetShares(const std::vector<ShareAccess>& shares) override;
    SecureString GetFwdCryptoKey(const LinkId& link) const override;
    SecureString GetBwdCryptoKey(const LinkId& link, const FsEntryHints& hints) const override;
    ShareAccess::Access GetAccessData(const LinkId& link) const override;
    MutableBuffer GetHmac(const std::string& text, const SecureString& key) const override;
    // Both refuse an empty key as decryption does (no data is ever encrypted under an unknown key).
    AESValue Encrypt(const std::string& plain, const AESCryptoKey& key) const override;
    AESValue Encrypt(const SecureString& plain, const AESCryptoKey& key) const override;
    std::string Decrypt(const MemRange& cipher, const AESCryptoKey& key) const override;
    SecureString DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const override;
    SecureString GenerateCryptoKey() const override;

private:
    std::unique_ptr<AESCryptoBase> m_aes;
    const RawFileSystemManagerBase* m_rawFsManager = nullptr;
    std::unique_ptr<FsCryptoChain> m_chain;
};

CryptoKeys CreateCryptoKeys(FsEntry::Type type, const FsCryptoContextBase* ctx);
CryptoKeys CreateCryptoKeysFromTemplate(const FileMetadataTemplate& tmpl, FsEntry::Type type,
                                        const FsCryptoContextBase* ctx);
