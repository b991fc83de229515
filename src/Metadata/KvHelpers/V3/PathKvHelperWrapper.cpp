#include "Metadata/KvHelpers/V3/PathKvHelperWrapper.h"

#include "Crypto/CryptoException.h"

namespace V3
{
namespace
{
MemRange Range(const std::string& text)
{
    return MemRange(text.data(), text.size());
}

bool SameBytes(const BasicMutableBuffer& a, const BasicMutableBuffer& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}
} // namespace

Tuple PathKvHelperWrapper::MakeFwdKey(const FileId& parentId, const std::string& name) const
{
    const SecureString key = m_context->GetFwdCryptoKey(LinkId(parentId));
    const MutableBuffer hmac = m_context->GetHmac(name, key);
    return PathKvHelper::MakeFwdKey(parentId, hmac.ToMemRange());
}

Tuple PathKvHelperWrapper::MakeFwdValue(const FileId& parentId, const std::string& name, const EntryKey& entry) const
{
    const SecureString key = m_context->GetFwdCryptoKey(LinkId(parentId));
    const AESValue encrypted = m_context->Encrypt(name, AESCryptoKey(key, AESCryptoKey::IV_AUTO_GENERATE));
    return PathKvHelper::MakeFwdValue(Range(encrypted.iv), encrypted.ToMemRange(), entry.fileId, entry.type);
}

void PathKvHelperWrapper::ParseFwdValue(const ConstTuple& value, FileId* childId) const
{
    PathKvHelper::ParseFwdValueEncrypted(value, childId);
}

void PathKvHelperWrapper::ParseFwdKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parentId,
                                           std::string* name, EntryKey* entry) const
{
    entry->shared = false;
    FileId parent;
    MutableBuffer hmac;
    PathKvHelper::ParseFwdKey(key, &parent, &hmac);
    *parentId = parent;
    if (value.IsEmpty())
        return;
    std::string iv;
    MutableBuffer encryptedName;
    FileId child;
    FsEntry::Type type = FsEntry::None;
    PathKvHelper::ParseFwdValue(value, &iv, &encryptedName, &child, &type);
    entry->fileId = child;
    entry->linkId = LinkId(child);
    entry->type = type;
    const SecureString parentKey = m_context->GetFwdCryptoKey(LinkId(parent));
    std::string plain = m_context->Decrypt(encryptedName.ToMemRange(), AESCryptoKey(parentKey, iv));
    if (!SameBytes(m_context->GetHmac(plain, parentKey), hmac))
        VELOR_THROW(CryptoException("HMAC mismatch."));
    *name = std::move(plain);
}

Tuple PathKvHelperWrapper::MakeBwdValue(const EntryKey& entry, const FileId& parentId, const std::string& name,
                                        const std::vector<Uuid>& sharedTo) const
{
    const SecureString key = m_context->GetFwdCryptoKey(LinkId(parentId));
    const AESValue encName = m_context->Encrypt(name, AESCryptoKey(key, AESCryptoKey::IV_AUTO_GENERATE));
    const AESValue encKey = m_context->Encrypt(entry.key, AESCryptoKey(key, encName.iv));
    return PathKvHelper::MakeBwdValue(parentId, Range(encName.iv), encName.ToMemRange(), encKey.ToMemRange(), sharedTo);
}

void PathKvHelperWrapper::ParseBwdKeyValue(const ConstTuple& key, const ConstTuple& value, EntryKey* entry,
                                           FileId* parentId, std::string* name, std::vector<Uuid>* sharedTo) const
{
    PathKvHelper::ParseBwdKey(key, &entry->fileId);
    FileId parent;
    std::string iv;
    MutableBuffer encryptedName, encryptedKey;
    PathKvHelper::ParseBwdValue(value, &parent, &iv, &encryptedName, &encryptedKey, sharedTo);
    *parentId = parent;
    const SecureString parentKey = m_context->GetFwdCryptoKey(LinkId(parent));
    *name = m_context->Decrypt(encryptedName.ToMemRange(), AESCryptoKey(parentKey, iv));
    if (encryptedKey.Size())
        entry->key = m_context->DecryptSecure(encryptedKey.ToMemRange(), AESCryptoKey(parentKey, iv));
}

Tuple PathKvHelperWrapper::MakeLinkValue(const EntryKey& entry, const std::string& target) const
{
    const AESValue encrypted = m_context->Encrypt(target, AESCryptoKey(entry.key, AESCryptoKey::IV_AUTO_GENERATE));
    return PathKvHelper::MakeLinkValue(Range(encrypted.iv), encrypted.ToMemRange());
}

void PathKvHelperWrapper::ParseLinkKeyValue(const ConstTuple& key, const ConstTuple& value, EntryKey* entry,
                                            OptionalParentId*, std::string* target) const
{
    PathKvHelper::ParseLinkKey(key, nullptr, &entry->fileId);
    std::string iv;
    MutableBuffer encryptedTarget;
    PathKvHelper::ParseLinkValue(value, &iv, &encryptedTarget);
    entry->key = m_context->GetFwdCryptoKey(LinkId(entry->fileId));
    *target = m_context->Decrypt(encryptedTarget.ToMemRange(), AESCryptoKey(entry->key, iv));
}

TupleRange PathKvHelperWrapper::GetFwdKeyRange(const FileId& parentId, const std::string& name) const
{
    return TupleRange::MakeSingleton(MakeFwdKey(parentId, name));
}
} // namespace V3
