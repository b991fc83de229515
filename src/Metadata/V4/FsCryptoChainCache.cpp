#include "Metadata/V4/FsCryptoChainCache.h"

#include <algorithm>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/StartupExceptions.h"
#include "Common/Logger/Logger.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "Crypto/AESCryptoBase.h"
#include "Crypto/CryptoException.h"

namespace
{
constexpr size_t KeySize = 32;

Logger& ChainLogger()
{
    static Logger logger("V4::FsCryptoChainCache");
    return logger;
}
} // namespace

std::shared_ptr<CryptoKeyCache<ShareAccess::Access>>
FsCryptoChainCacheHelper::CreateCryptoCache(const std::vector<ShareAccess>& shares, unsigned cacheSize)
{
    const FileId root = FsConstants::GetRootId();
    std::vector<ShareAccess> all = shares;
    if (std::none_of(all.begin(), all.end(), [&](const ShareAccess& s) { return s.root == root; }))
    {
        ShareAccess volumeRoot;
        volumeRoot.root = root;
        ShareAccess::PrincipalPermissions anyone;
        anyone.permissions = Permissions::ReadOnly();
        volumeRoot.principals.push_back(anyone);
        volumeRoot.name = FsConstants::ROOT_PATH.string();
        volumeRoot.access.permissions = Permissions::ReadOnly();
        all.push_back(std::move(volumeRoot));
    }
    auto cache = std::make_shared<CryptoKeyCache<ShareAccess::Access>>(cacheSize);
    for (ShareAccess& share : all)
    {
        if (share.root == root)
        {
            share.access.inAuditTree = false;
            share.access.fromChain = true;
        }
        else if (FsUtils::IsAuditRootId(share.root))
        {
            share.access.inAuditTree = true;
            share.access.fromChain = true;
        }
        cache->PutCryptoKey(share.root, share.access, true);
    }
    return cache;
}

void FsCryptoChainCacheHelper::IterateParentKeys(const FileId& start, const EncryptedEntryVisitor& visitor) const
{
    if (m_manager == nullptr)
        VELOR_THROW(InvalidStateException("The crypto chain has no raw file system manager"));
    const FileId root = FsConstants::GetRootId();
    FileId cur = start;
    while (cur != root)
    {
        FileId parent;
        std::string iv;
        MutableBuffer encKey;
        if (!m_manager->TryGetEntryInfo(cur, &parent, &iv, nullptr, &encKey))
        {
            if (cur == start)
                VELOR_THROW(InvalidKeyException("Invalid key."), start, parent);
            VELOR_THROW(InvalidKeyException("Invalid key Inconsistent PATH_BWD keyspace chain"), start, parent, cur);
        }
        if (!visitor(cur, parent, &iv, &encKey))
            return;
        cur = parent;
    }
}

namespace V4
{
FsCryptoChainCache::FsCryptoChainCache(const std::vector<ShareAccess>& shares, const RawFileSystemManagerBase* manager,
                                       const AESCryptoBase* aes, unsigned cacheSize)
    : m_aes(aes), m_keyCache(FsCryptoChainCacheHelper::CreateCryptoCache(shares, cacheSize)), m_chainHelper(manager),
      m_cacheSize(cacheSize)
{
}

void FsCryptoChainCache::ResetShares(const std::vector<ShareAccess>& shares)
{
    m_keyCache = FsCryptoChainCacheHelper::CreateCryptoCache(shares, m_cacheSize);
}

void FsCryptoChainCache::SetRawFileSystemManager(const RawFileSystemManagerBase* manager)
{
    m_chainHelper.SetFileSystemManager(manager);
}

SecureString FsCryptoChainCache::GetFwdCryptoKey(const LinkId& link) const
{
    return GetCryptoKey(link.ToFileId());
}

SecureString FsCryptoChainCache::GetBwdCryptoKey(const LinkId& link, const FsEntryHints&) const
{
    return GetCryptoKey(link.ToFileId());
}

SecureString FsCryptoChainCache::GetCryptoKey(const FileId& id) const
{
    try
    {
        return GetAccessData(LinkId(id)).fwdKey;
    }
    catch (const InvalidKeyException& e)
    {
        VELOR_THROW(CryptoException(GetExceptionInnerWhat(e)), id);
    }
}

ShareAccess::Access FsCryptoChainCache::GetAccessData(const LinkId& link) const
{
    VELOR_PROFILE_FUNCTION();
    const FileId id = link.ToFileId();
    ShareAccess::Access hit;
    if (m_keyCache->TryGetCryptoKey(id, &hit))
        return hit;

    std::vector<Step> steps;
    const ShareAccess::Access* top = nullptr;
    ShareAccess::Access topCopy;
    m_chainHelper.IterateParentKeys(
        id,
        [&](const FileId& child, const FileId& parent, std::string* iv, BasicMutableBuffer* encKey)
        {
            // Every encrypted key is one 32-byte cipher; anything else counts as missing.
            if (encKey->Size() != KeySize)
            {
                LOG_ERROR(ChainLogger(), "Missing crypto key for id:", id);
                VELOR_THROW(DataCorruptedException("Missing crypto key !"), id, parent, child);
            }
            Step step;
            step.id = child;
            step.iv = std::move(*iv);
            step.encKey = MutableBuffer(encKey->Data(), encKey->Size());
            steps.push_back(std::move(step));
            if (const ShareAccess::Access* cached = m_keyCache->Find(parent))
            {
                topCopy = *cached;
                top = &topCopy;
                return false;
            }
            return true;
        });
    // The volume root is always cached; a walk that found no cached ancestor has no key to start from.
    if (top == nullptr)
        VELOR_THROW(AuthorizationException("Cannot find a crypto key that decrypts the currently used object."), id);
    return DecryptKeyChain(topCopy, steps);
}

ShareAccess::Access FsCryptoChainCache::DecryptKeyChain(const ShareAccess::Access& top, std::vector<Step>& steps) const
{
    ShareAccess::Access result = top;
    bool inAuditTree = top.inAuditTree;
    bool fromChain = top.fromChain;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
    {
        if (FsUtils::IsAuditRootId(step->id))
            inAuditTree = fromChain = true;
        ShareAccess::Access derived;
        derived.fwdKey = DecryptSecure(step->encKey.ToMemRange(), result.fwdKey, step->iv);
        derived.permissions = top.permissions;
        derived.inAuditTree = inAuditTree;
        derived.fromChain = fromChain;
        m_keyCache->PutCryptoKey(step->id, derived, false);
        result = std::move(derived);
    }
    return result;
}

SecureString FsCryptoChainCache::DecryptSecure(const MemRange& cipher, const SecureString& key,
                                               const std::string& iv) const
{
    if (key.empty())
        VELOR_THROW(AuthorizationException("Cannot find a crypto key that decrypts the currently used object."));
    return m_aes->DecryptSecure(cipher, AESCryptoKey(key, iv));
}
} // namespace V4
