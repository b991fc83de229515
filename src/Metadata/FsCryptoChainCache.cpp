#include "Metadata/FsCryptoChainCache.h"

#include <algorithm>
#include <iterator>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/StartupExceptions.h"
#include "Common/Logger/Logger.h"
#include "Common/Path/FsUtils.h"
#include "Crypto/AESCryptoBase.h"
#include "Crypto/CryptoException.h"

namespace
{
constexpr size_t KeySize = 32;
const char* const NoKeyText = "Cannot find a crypto key that decrypts the currently used object.";

Logger& ChainLogger()
{
    static Logger logger("FsCryptoChainCache");
    return logger;
}

SecureString ToSecure(const MemRange& bytes)
{
    return bytes.Size() ? SecureString(bytes.Data(), bytes.Size()) : SecureString();
}

// A step whose key is not a whole 32-byte cipher cannot be decrypted: the records are damaged.
[[noreturn]] void ThrowMissingKey(const FileId& target, const FileId& parent, const FileId& child)
{
    VELOR_THROW(DataCorruptedException("Missing crypto key !"), target, parent, child);
}

template <class Visit>
void WalkUp(const RawFileSystemManager& manager, const FileId& start, bool wantParentKey, Visit&& visit)
{
    FileId cur = start;
    while (!FsUtils::IsRootId(cur))
    {
        FileId parent;
        FsEntry::Type type = FsEntry::None;
        std::string iv;
        MutableBuffer encFwdKey;
        std::optional<MutableBuffer> encBwdKey;
        MutableBuffer encParentKey;
        const bool found =
            manager.TryGetEntryInfo(cur, &parent, &type, &iv, nullptr, &encFwdKey, wantParentKey ? nullptr : &encBwdKey,
                                    wantParentKey ? &encParentKey : nullptr);
        if (!found)
        {
            if (cur == start)
                VELOR_THROW(InvalidKeyException("Invalid key."), start, parent);
            VELOR_THROW(InvalidKeyException("Invalid key Inconsistent PATH_BWD keyspace chain"), start, parent, cur);
        }
        if (!visit(cur, parent, type, iv, encFwdKey, encBwdKey, encParentKey))
            return;
        cur = parent;
    }
}
} // namespace

// The principal permissions in force at one level: a nearer share overrides a principal's permissions, the
// set of the entry is the union over principals. The list is shared until a level adds to it.
class FsCryptoChainCache::PermissionsCalculator
{
public:
    void Add(const std::shared_ptr<const std::vector<ShareAccess::PrincipalPermissions>>& added)
    {
        if (!added || added->empty())
            return;
        auto list = m_list ? std::make_shared<std::vector<ShareAccess::PrincipalPermissions>>(*m_list)
                           : std::make_shared<std::vector<ShareAccess::PrincipalPermissions>>();
        for (const auto& principal : *added)
        {
            auto same = std::find_if(list->begin(), list->end(),
                                     [&](const ShareAccess::PrincipalPermissions& p)
                                     { return p.principalId == principal.principalId; });
            if (same != list->end())
                same->permissions = principal.permissions;
            else
                list->push_back(principal);
        }
        m_union = Permissions();
        for (const auto& p : *list)
            m_union.Add(p.permissions);
        m_list = std::move(list);
    }
    const std::shared_ptr<const std::vector<ShareAccess::PrincipalPermissions>>& List() const { return m_list; }
    const Permissions& Union() const { return m_union; }

private:
    std::shared_ptr<const std::vector<ShareAccess::PrincipalPermissions>> m_list;
    Permissions m_union;
};

FsCryptoChainCache::FsCryptoChainCache(const std::vector<ShareAccess>& shares, const RawFileSystemManagerBase* manager,
                                       const AESCryptoBase* aes, unsigned cacheSize)
    : m_shares(shares), m_aes(aes), m_cacheSize(cacheSize)
{
    SetRawFileSystemManager(manager);
    CreateCache();
}

void FsCryptoChainCache::CreateCache()
{
    const uint32_t fourPerShare = static_cast<uint32_t>(4 * m_shares.size());
    m_keyCache = std::make_shared<CryptoKeyCache<CacheEntry>>(std::max(m_cacheSize, fourPerShare));
    for (const ShareAccess& share : m_shares)
    {
        CacheEntry entry;
        entry.fwdKey = share.access.fwdKey;
        entry.bwdKey = share.access.bwdKey ? *share.access.bwdKey : SecureString();
        entry.principalPermissions =
            std::make_shared<const std::vector<ShareAccess::PrincipalPermissions>>(share.principals);
        entry.needsMerge = true;
        entry.permissions = share.access.permissions;
        entry.inAuditTree = FsUtils::IsAuditRootId(share.root);
        m_keyCache->PutCryptoKey(share.root, entry, true);
    }
}

void FsCryptoChainCache::ResetShares(const std::vector<ShareAccess>& shares)
{
    m_shares = shares;
    CreateCache();
}

void FsCryptoChainCache::SetRawFileSystemManager(const RawFileSystemManagerBase* manager)
{
    m_rawFsManager = dynamic_cast<const RawFileSystemManager*>(manager);
}

const RawFileSystemManager& FsCryptoChainCache::Manager() const
{
    if (m_rawFsManager == nullptr)
        VELOR_THROW(InvalidStateException("The crypto chain has no raw file system manager"));
    return *m_rawFsManager;
}

SecureString FsCryptoChainCache::DecryptKey(const MemRange& cipher, const SecureString& key,
                                            const std::string& iv) const
{
    if (key.empty())
        VELOR_THROW(AuthorizationException(NoKeyText));
    // The key goes into a reused AES key (no allocation per step of a walk) and is wiped from it after use.
    struct Wipe
    {
        AESCryptoKey& key;
        ~Wipe()
        {
            std::fill(key.key.begin(), key.key.end(), '\0');
            key.key.clear();
        }
    } wipe{m_scratchKey};
    m_scratchKey.key.assign(key.data(), key.size());
    m_scratchKey.iv.assign(iv);
    return m_aes->DecryptSecure(cipher, m_scratchKey);
}

bool FsCryptoChainCache::FetchParentKeysFwd(const FileId& id, std::vector<FwdStep>* out, CacheEntry* top,
                                            FileId* topId) const
{
    bool found = false;
    std::vector<FwdStep> pending;
    pending.reserve(16);
    WalkUp(Manager(), id, false,
           [&](const FileId& child, const FileId& parent, FsEntry::Type type, const std::string& iv,
               MutableBuffer& encFwdKey, std::optional<MutableBuffer>& encBwdKey, MutableBuffer&)
           {
               // Every encrypted key is one 32-byte cipher; anything else counts as missing.
               if (type == FsEntry::Dir && (!encBwdKey || encBwdKey->Size() != KeySize))
               {
                   LOG_ERROR(ChainLogger(), "Missing backward crypto key for id:", id);
                   ThrowMissingKey(id, parent, child);
               }
               if (encFwdKey.Size() != KeySize)
               {
                   LOG_ERROR(ChainLogger(), "Missing crypto key for id:", id);
                   ThrowMissingKey(id, parent, child);
               }
               FwdStep step;
               step.id = child;
               step.iv = iv;
               step.type = type;
               step.encFwdKey = std::move(encFwdKey);
               if (type == FsEntry::Dir)
                   step.encBwdKey = std::move(encBwdKey);
               pending.push_back(std::move(step));

               const CacheEntry* cached = m_keyCache->Find(parent);
               if (cached == nullptr)
                   return true;
               if (!cached->fwdKey)
                   return false;
               if (out->empty())
                   out->swap(pending);
               else
                   std::move(pending.begin(), pending.end(), std::back_inserter(*out));
               pending.clear();
               *top = *cached;
               *topId = parent;
               found = true;
               return top->needsMerge && !FsUtils::IsRootId(parent);
           });
    return found;
}

FsCryptoChainCache::CacheEntry FsCryptoChainCache::DoDecryptFwdKeyChain(CacheEntry top,
                                                                        std::vector<FwdStep>& steps) const
{
    // `parent` holds the level above the step being decrypted. A derived level goes into the cache (taken
    // over, not copied) once the level below it no longer needs its key; the last one is copied in and
    // returned. A failure still caches every level derived before it.
    PermissionsCalculator calculator;
    calculator.Add(top.principalPermissions);
    bool audit = top.inAuditTree;
    CacheEntry parent = std::move(top);
    std::optional<FileId> parentPending;
    const auto flushParent = [&]
    {
        if (parentPending)
            m_keyCache->PutCryptoKey(*parentPending, std::move(parent), false);
        parentPending.reset();
    };
    const SecureString noKey;
    try
    {
        for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        {
            if (FsUtils::IsAuditRootId(step->id))
                audit = true;
            CacheEntry entry;
            bool fromCache = false;
            if (const CacheEntry* cached = m_keyCache->Find(step->id))
            {
                entry = *cached;
                calculator.Add(entry.principalPermissions);
                entry.principalPermissions = calculator.List();
                entry.needsMerge = false;
                entry.permissions = calculator.Union();
                entry.inAuditTree = entry.inAuditTree || audit;
                audit = entry.inAuditTree;
                fromCache = true;
            }
            else
            {
                entry.fwdKey =
                    DecryptKey(step->encFwdKey.ToMemRange(), parent.fwdKey ? *parent.fwdKey : noKey, step->iv);
                entry.bwdKey = step->type == FsEntry::Dir
                                   ? DecryptKey(step->encBwdKey->ToMemRange(), *entry.fwdKey, step->iv)
                                   : *entry.fwdKey;
                entry.principalPermissions = calculator.List();
                entry.needsMerge = false;
                entry.permissions = calculator.Union();
                entry.inAuditTree = audit;
            }
            flushParent();
            if (fromCache)
                m_keyCache->PutCryptoKey(step->id, entry, false);
            else
                parentPending = step->id;
            parent = std::move(entry);
        }
    }
    catch (...)
    {
        flushParent();
        throw;
    }
    if (parentPending)
        m_keyCache->PutCryptoKey(*parentPending, parent, false);
    return parent;
}

FsCryptoChainCache::CacheEntry FsCryptoChainCache::GetAndCacheFwdEntryChain(const FileId& id) const
{
    CacheEntry hit;
    const bool cached = m_keyCache->TryGetCryptoKey(id, &hit);
    if (cached && !hit.needsMerge)
        return hit;

    std::vector<FwdStep> steps;
    CacheEntry top;
    FileId topId;
    if (!FetchParentKeysFwd(id, &steps, &top, &topId))
    {
        if (!cached)
            VELOR_THROW(AuthorizationException(NoKeyText), id);
        hit.needsMerge = false;
        m_keyCache->PutCryptoKey(id, hit, false);
        return hit;
    }
    if (top.needsMerge)
    {
        top.needsMerge = false;
        m_keyCache->PutCryptoKey(topId, top, false);
    }
    if (steps.empty())
        return top;
    return DoDecryptFwdKeyChain(std::move(top), steps);
}

bool FsCryptoChainCache::TryGetAndCacheFwdEntryChain(const FileId& id, CacheEntry* out) const
{
    try
    {
        *out = GetAndCacheFwdEntryChain(id);
        return true;
    }
    catch (const CryptoException&)
    {
        return false;
    }
    catch (const AuthorizationException&)
    {
        return false;
    }
}

bool FsCryptoChainCache::FindChildShare(const FileId& id, CacheEntry* entry, FileId* shareId) const
{
    const std::vector<ShareAccess> shares = m_shares;
    for (const ShareAccess& share : shares)
    {
        bool below = false;
        try
        {
            below = Manager().IsInSubtree(id, share.root);
        }
        catch (const std::exception& e)
        {
            LOG_DEBUG(ChainLogger(), "*** ", GetExceptionInnerWhat(e));
        }
        if (below)
        {
            *entry = GetAndCacheFwdEntryChain(share.root);
            *shareId = share.root;
            return true;
        }
    }
    return false;
}

SecureString FsCryptoChainCache::GetBwdKey(const FileId& id, const FileId& shareId, const CacheEntry& shareEntry) const
{
    CacheEntry entry = shareEntry;
    std::vector<BwdStep> steps;
    WalkUp(Manager(), shareId, true,
           [&](const FileId& child, const FileId& parent, FsEntry::Type, const std::string& iv, MutableBuffer&,
               std::optional<MutableBuffer>&, MutableBuffer& encParentKey)
           {
               if (child != shareId)
               {
                   const bool otherShareRoot = std::any_of(m_shares.begin(), m_shares.end(),
                                                           [&](const ShareAccess& s) { return s.root == child; });
                   if (otherShareRoot)
                   {
                       // Restart from that share's own key: it is at least as near as any derived one.
                       steps.clear();
                       m_keyCache->TryGetCryptoKey(child, &entry);
                   }
               }
               if (encParentKey.Size() != KeySize)
                   ThrowMissingKey(id, parent, child);
               steps.push_back(BwdStep{parent, iv, std::move(encParentKey)});
               return true;
           });

    SecureString key = entry.bwdKey;
    SecureString result;
    for (const BwdStep& step : steps)
    {
        key = DecryptKey(step.encKey.ToMemRange(), key, step.iv);
        if (!m_keyCache->Contains(step.id))
        {
            CacheEntry parent;
            parent.bwdKey = key;
            parent.principalPermissions = std::make_shared<const std::vector<ShareAccess::PrincipalPermissions>>();
            parent.permissions = Permissions::ReadOnly();
            m_keyCache->PutCryptoKey(step.id, parent, false);
        }
        if (step.id == id)
            result = key;
    }
    return result;
}

bool FsCryptoChainCache::TryGetBwdKeyUsingHints(const FileId& id, const FsEntryHints& hints, SecureString* key) const
{
    if (!hints.cachedChild)
        return false;
    CacheEntry hinted;
    if (!m_keyCache->TryGetCryptoKey(*hints.cachedChild, &hinted))
        return false;
    CacheEntry entry;
    if (hinted.fwdKey && TryGetAndCacheFwdEntryChain(id, &entry))
        *key = entry.bwdKey;
    else
        *key = GetBwdKey(id, *hints.cachedChild, hinted);
    return true;
}

bool FsCryptoChainCache::TryGetBwdKeyUsingFwdChain(const FileId& id, SecureString* key) const
{
    try
    {
        *key = GetAndCacheFwdEntryChain(id).bwdKey;
        return true;
    }
    catch (const CryptoException&)
    {
    }
    catch (const AuthorizationException&)
    {
    }
    LOG_TRACE(ChainLogger(), "Did not find bwd crypto key from the forward crypto space for id ", id);
    return false;
}

bool FsCryptoChainCache::TryGetBwdKeyUsingBwdChain(const FileId& id, SecureString* key) const
{
    CacheEntry shareEntry;
    FileId shareId;
    if (!FindChildShare(id, &shareEntry, &shareId))
        return false;
    try
    {
        *key = GetBwdKey(id, shareId, shareEntry);
    }
    catch (const CryptoException&)
    {
        return false;
    }
    catch (const AuthorizationException&)
    {
        return false;
    }
    return !key->empty();
}

SecureString FsCryptoChainCache::GetFwdCryptoKey(const LinkId& link) const
{
    const FileId id = link.ToFileId();
    if (const CacheEntry* cached = m_keyCache->Find(id))
    {
        if (cached->fwdKey)
            return *cached->fwdKey;
    }
    else
    {
        CacheEntry entry;
        if (TryGetAndCacheFwdEntryChain(id, &entry) && entry.fwdKey)
            return std::move(*entry.fwdKey);
    }
    VELOR_THROW(CryptoException("Could not find fwd crypto key for " + id.GetVersion().ToString()));
}

SecureString FsCryptoChainCache::GetBwdCryptoKey(const LinkId& link, const FsEntryHints& hints) const
{
    const FileId id = link.ToFileId();
    // An empty key is no answer: each strategy that yields one counts as not found and the next one runs.
    if (const CacheEntry* cached = m_keyCache->Find(id); cached && !cached->bwdKey.empty())
        return cached->bwdKey;
    SecureString key;
    if (TryGetBwdKeyUsingHints(id, hints, &key) && !key.empty())
        return key;
    if (TryGetBwdKeyUsingFwdChain(id, &key) && !key.empty())
        return key;
    if (TryGetBwdKeyUsingBwdChain(id, &key) && !key.empty())
        return key;
    VELOR_THROW(CryptoException("Could not find bwd key for " + id.GetVersion().ToString()));
}

ShareAccess::Access FsCryptoChainCache::GetAccessData(const LinkId& link) const
{
    const FileId id = link.ToFileId();
    CacheEntry entry;
    SecureString bwdKey;
    if (!TryGetAndCacheFwdEntryChain(id, &entry))
    {
        if (TryGetBwdKeyUsingBwdChain(id, &bwdKey))
        {
            entry.bwdKey = bwdKey;
            entry.permissions = Permissions::ReadOnly();
        }
        else if (FsUtils::IsRootId(id))
            entry.permissions = Permissions::ReadOnly();
        else
            VELOR_THROW(CryptoException("Could not find access data key for " + id.GetVersion().ToString()));
    }
    ShareAccess::Access access;
    access.fwdKey = entry.fwdKey ? *entry.fwdKey : SecureString();
    access.bwdKey = entry.bwdKey;
    access.permissions = entry.permissions;
    access.inAuditTree = entry.inAuditTree;
    access.fromChain = true;
    return access;
}
