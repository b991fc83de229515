#include "Metadata/V4/FileSystemConflicts.h"

#include <cstring>

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/CryptoException.h"
#include "Metadata/KvHelpers/V4/FwdKvHelper.h"

namespace V4
{
namespace
{
bool SameBytes(const MemRange& a, const MemRange& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}
} // namespace

FileSystemConflicts::FileSystemConflicts(FsCryptoContextBase* crypto, const NodeKvHelper* nodeKv)
    : FileSystemConflictsBase(crypto, nodeKv)
{
    if (!dynamic_cast<const V4::FwdKvHelper*>(&nodeKv->Fwd()))
        VELOR_THROW(InvalidArgumentException("The V4 path-space resolver needs the forward codec of format V4"));
}

SecureString FileSystemConflicts::GetCryptoKey(const FileId& dir) const
{
    return m_crypto->GetFwdCryptoKey(LinkId(dir));
}

void FileSystemConflicts::ParsePathKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parent,
                                            EntryKey* entry, std::string* name, std::string* linkTarget) const
{
    LinkId parentLink;
    MutableBuffer hmac;
    NodeKvHelper::FwdBase::ParseKey(key, &parentLink, &hmac);
    *parent = parentLink.ToFileId();
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    MutableBuffer encName, encKey, encTarget;
    bool shared = false;
    V4::FwdKvHelper::ParseValueParams params(&encName, &entry->fileId, &entry->type, &encKey, &encTarget, &shared);
    m_nodeKv->Fwd().ParseValue(value, &params);
    const SecureString accessKey = GetCryptoKey(*parent);
    *name = m_crypto->Decrypt(encName.ToMemRange(), AESCryptoKey(accessKey, iv));
    if (!SameBytes(m_crypto->GetHmac(*name, accessKey).ToMemRange(), hmac.ToMemRange()))
        VELOR_THROW(CryptoException("HMAC mismatch."));
    entry->key = m_crypto->DecryptSecure(encKey.ToMemRange(), AESCryptoKey(accessKey, iv));
    linkTarget->clear();
    if (encTarget.Size() > 0)
        *linkTarget = m_crypto->Decrypt(encTarget.ToMemRange(), AESCryptoKey(entry->key, iv));
    entry->shared = m_nodeKv->Fwd().ParseShared(value);
}

KeyValue FileSystemConflicts::Rename(const ConstTuple& key, const ConstTuple& value) const
{
    FileId parent;
    EntryKey entry;
    std::string name, target;
    ParsePathKeyValue(key, value, &parent, &entry, &name, &target);
    LOG_INFO(*this, "Resolved name conflict by renaming our entry to '_conflicted'");
    return CreatePathKeyValue(parent, entry, name + "_conflicted", target);
}

KeyValue FileSystemConflicts::CreatePathKeyValue(const FileId& parent, const EntryKey& entry, const std::string& name,
                                                 const std::string& linkTarget) const
{
    const SecureString accessKey = GetCryptoKey(parent);
    const MutableBuffer hmac = m_crypto->GetHmac(name, accessKey);
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    const AESValue encName = m_crypto->Encrypt(name, AESCryptoKey(accessKey, iv));
    const AESValue encKey = m_crypto->Encrypt(entry.key, AESCryptoKey(accessKey, iv));
    AESValue encTarget;
    if (!linkTarget.empty())
        encTarget = m_crypto->Encrypt(linkTarget, AESCryptoKey(entry.key, iv));
    const auto& codec = static_cast<const V4::FwdKvHelper&>(m_nodeKv->Fwd());
    return KeyValue(
        NodeKvHelper::FwdBase::MakeKey(LinkId(parent), hmac.ToMemRange()),
        codec.MakeValue(V4::FwdKvHelper::MakeValueParams(encName.ToMemRange(), entry.fileId, entry.type,
                                                         encKey.ToMemRange(), encTarget.ToMemRange(), entry.shared)));
}
} // namespace V4
