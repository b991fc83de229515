#include "Metadata/FsCryptoContext.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/FsCryptoChainCache.h"
#include "Metadata/V4/FsCryptoChainCache.h"

namespace
{
void CheckKey(const AESCryptoKey& key)
{
    if (key.key.empty())
        VELOR_THROW(AuthorizationException("Cannot find a crypto key that decrypts the currently used object."));
}
} // namespace

std::unique_ptr<FsCryptoChain> FsCryptoChainFactory::CreateCryptoChainCache(VolmarkVersion version,
                                                                            const std::vector<ShareAccess>& shares,
                                                                            const RawFileSystemManagerBase* manager,
                                                                            const AESCryptoBase* aes,
                                                                            unsigned cacheSize)
{
    if (version <= VolmarkV4)
        return std::make_unique<V4::FsCryptoChainCache>(shares, manager, aes, cacheSize);
    return std::make_unique<FsCryptoChainCache>(shares, manager, aes, cacheSize);
}

FsCryptoContext::FsCryptoContext(VolmarkVersion version, const std::vector<ShareAccess>& shares,
                                 std::unique_ptr<AESCryptoBase> aes, unsigned cacheSize)
    : m_aes(std::move(aes)),
      m_chain(FsCryptoChainFactory::CreateCryptoChainCache(version, shares, nullptr, m_aes.get(), cacheSize))
{
}

// The chain borrows the AES object: it goes first.
FsCryptoContext::~FsCryptoContext()
{
    m_chain.reset();
}

void FsCryptoContext::SetFileSystemManager(const RawFileSystemManagerBase* manager)
{
    m_rawFsManager = manager;
    m_chain->SetRawFileSystemManager(manager);
}

void FsCryptoContext::ResetShares(const std::vector<ShareAccess>& shares)
{
    m_chain->ResetShares(shares);
}

SecureString FsCryptoContext::GetFwdCryptoKey(const LinkId& link) const
{
    return m_chain->GetFwdCryptoKey(link);
}

SecureString FsCryptoContext::GetBwdCryptoKey(const LinkId& link, const FsEntryHints& hints) const
{
    return m_chain->GetBwdCryptoKey(link, hints);
}

ShareAccess::Access FsCryptoContext::GetAccessData(const LinkId& link) const
{
    return m_chain->GetAccessData(link);
}

MutableBuffer FsCryptoContext::GetHmac(const std::string& text, const SecureString& key) const
{
    return m_aes->GetHmac(text, key);
}

AESValue FsCryptoContext::Encrypt(const std::string& plain, const AESCryptoKey& key) const
{
    CheckKey(key);
    return m_aes->Encrypt(plain, key);
}

AESValue FsCryptoContext::Encrypt(const SecureString& plain, const AESCryptoKey& key) const
{
    CheckKey(key);
    return m_aes->Encrypt(plain, key);
}

std::string FsCryptoContext::Decrypt(const MemRange& cipher, const AESCryptoKey& key) const
{
    CheckKey(key);
    return m_aes->Decrypt(cipher, key);
}

SecureString FsCryptoContext::DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const
{
    CheckKey(key);
    return m_aes->DecryptSecure(cipher, key);
}

SecureString FsCryptoContext::GenerateCryptoKey() const
{
    return m_aes->GenerateCryptoKey();
}

CryptoKeys CreateCryptoKeys(FsEntry::Type type, const FsCryptoContextBase* ctx)
{
    CryptoKeys keys;
    keys.fwdKey = ctx->GenerateCryptoKey();
    keys.bwdKey = type == FsEntry::Dir ? ctx->GenerateCryptoKey() : keys.fwdKey;
    return keys;
}

CryptoKeys CreateCryptoKeysFromTemplate(const FileMetadataTemplate& tmpl, FsEntry::Type type,
                                        const FsCryptoContextBase* ctx)
{
    CryptoKeys keys;
    keys.fwdKey = tmpl.entryKey;
    if (tmpl.secondKey)
        keys.bwdKey = *tmpl.secondKey;
    else
        keys.bwdKey = type == FsEntry::Dir ? ctx->GenerateCryptoKey() : keys.fwdKey;
    return keys;
}
