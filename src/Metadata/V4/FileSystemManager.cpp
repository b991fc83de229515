#include "Metadata/V4/FileSystemManager.h"

#include <cstring>

#include "Crypto/CryptoException.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "Metadata/FileIdGeneratorBase.h"
#include "Metadata/KvHelpers/V4/FwdKvHelper.h"
#include "Metadata/NamespaceProfiling.h"

namespace V4
{
namespace
{
const V4::FwdKvHelper& Codec(const NodeKvHelper* nodeKv)
{
    return static_cast<const V4::FwdKvHelper&>(nodeKv->Fwd());
}
} // namespace

FileSystemManager::FileSystemManager(FileSystemManagerParams&& params) : FileSystemManagerCommon(std::move(params))
{
    if (!dynamic_cast<const V4::FwdKvHelper*>(&m_nodeKv->Fwd()))
        VELOR_THROW(InvalidArgumentException("The V4 namespace manager needs the forward codec of format V4"));
}

FileSystemManager::~FileSystemManager() = default;

EntryKey FileSystemManager::Create(const CreateEntryParams& params)
{
    ProfileScope scope = NamespaceProfileScope("V4::FileSystemManager::Create", params.type);
    return FileSystemManagerCommon::Create(params);
}

EntryKey FileSystemManager::CreateHardLink(const CreateHardLinkParams&)
{
    VELOR_THROW(HardLinksNotSupportedException("Hard links are not supported on this volmark version."));
}

std::vector<LinkId> FileSystemManager::GetLinkIds(const FileId& file) const
{
    return {LinkId(file)};
}

uint64_t FileSystemManager::GetNumLinkIds(const FileId&) const
{
    return 1;
}

SecureString FileSystemManager::GetEntryNameCryptoKey(const LinkId&, const LinkId& parent, const FsEntryHints&) const
{
    return m_crypto->GetFwdCryptoKey(parent);
}

SecureString FileSystemManager::GetLinkPathCryptoKey(const FileId& link, const FileId&) const
{
    return m_crypto->GetFwdCryptoKey(LinkId(link));
}

MutableBuffer FileSystemManager::CreateEncrEntryName(const LinkId& parent, const std::string& name,
                                                     const std::string& iv) const
{
    return MutableBuffer(m_crypto->Encrypt(name, AESCryptoKey(GetAccessCryptoKey(parent), iv)).ToMemRange());
}

MutableBuffer FileSystemManager::ReencryptFwdKey(const LinkId& oldParent, const std::string& oldIv,
                                                 const MemRange& encrypted, const LinkId& newParent,
                                                 const std::string& newIv, SecureString* entryKey) const
{
    *entryKey = m_crypto->DecryptSecure(encrypted, AESCryptoKey(GetAccessCryptoKey(oldParent), oldIv));
    return MutableBuffer(m_crypto->Encrypt(*entryKey, AESCryptoKey(GetAccessCryptoKey(newParent), newIv)).ToMemRange());
}

EntryKey FileSystemManager::CreateEntryCommon(const CreateEntryParams& params)
{
    EntryKey entry;
    entry.fileId = Generator().Generate(FileIdEntry(params.parent.ToFileId(), params.name));
    entry.linkId = LinkId(entry.fileId);
    entry.type = params.type;
    entry.key = m_crypto->GenerateCryptoKey();
    auto batch = m_store->CreateWriteBatch();
    if (params.type == FsEntry::Dir)
        batch->PutRange(TupleRange::MakeEntireRange(NodeKvHelper::FwdBase::MakeKey(entry.linkId)));
    const SecureString parentKey = m_crypto->GetFwdCryptoKey(params.parent);
    const MutableBuffer hmac = m_crypto->GetHmac(params.name, parentKey);
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    const AESValue encName = m_crypto->Encrypt(params.name, AESCryptoKey(parentKey, iv));
    const AESValue encKey = m_crypto->Encrypt(entry.key, AESCryptoKey(parentKey, iv));
    MutableBuffer encTarget;
    if (params.linkTarget)
        encTarget = MutableBuffer(m_crypto->Encrypt(*params.linkTarget, AESCryptoKey(entry.key, iv)).ToMemRange());
    batch->Put(NodeKvHelper::FwdBase::MakeKey(params.parent, hmac.ToMemRange()),
               Codec(m_nodeKv).MakeValue(V4::FwdKvHelper::MakeValueParams(encName.ToMemRange(), entry.fileId,
                                                                          params.type, encKey.ToMemRange(),
                                                                          encTarget.ToMemRange(), false)));
    m_store->Commit(batch);
    return entry;
}

void FileSystemManager::TryGetDecryptedEntryInfo(const ConstTuple& key, const ConstTuple& value, FsEntry::Type* type,
                                                 LinkId* parent, std::string* name, LinkId* link) const
{
    LinkId parentLink;
    MutableBuffer hmac;
    NodeKvHelper::FwdBase::ParseKey(key, &parentLink, &hmac);
    if (parent)
        *parent = parentLink;
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    MutableBuffer encName;
    LinkId found;
    FsEntry::Type foundType = FsEntry::None;
    NodeKvHelper::FwdBase::ParseValueParamsBase params(&encName, &found, nullptr, &foundType, nullptr, nullptr);
    m_nodeKv->Fwd().ParseValueCommon(value, &params);
    if (type)
        *type = foundType;
    if (link)
        *link = found;
    const SecureString parentKey = m_crypto->GetFwdCryptoKey(parentLink);
    std::string plain = m_crypto->Decrypt(encName.ToMemRange(), AESCryptoKey(parentKey, iv));
    const MutableBuffer check = m_crypto->GetHmac(plain, parentKey);
    if (check.Size() != hmac.Size() || std::memcmp(check.Data(), hmac.Data(), hmac.Size()) != 0)
        VELOR_THROW(CryptoException("HMAC mismatch."));
    if (name)
        *name = std::move(plain);
}

void FileSystemManager::MoveEntry(const MoveEntryParams& params)
{
    const std::string oldName = params.srcPath.filename().string();
    const std::string newName = params.dstPath.filename().string();
    MutableBuffer oldHmac;
    const Tuple oldKey = GetPathKey(params.srcParent, oldName, &oldHmac);
    auto it = Read(TupleRange::MakeSingleton(oldKey));
    if (!it->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    const Tuple oldValue(it->GetValue());
    const std::string oldIv = NodeKvHelper::Hmac::ToIv(oldHmac.ToMemRange());
    MutableBuffer encName, encKey, encTarget;
    FileId file;
    FsEntry::Type type = FsEntry::None;
    bool shared = false;
    V4::FwdKvHelper::ParseValueParams parse(&encName, &file, &type, &encKey, &encTarget, &shared);
    m_nodeKv->Fwd().ParseValue(oldValue, &parse);

    MutableBuffer newHmac;
    const Tuple newKey = GetPathKey(params.dstParent, newName, &newHmac);
    const std::string newIv = NodeKvHelper::Hmac::ToIv(newHmac.ToMemRange());
    const MutableBuffer newName_ = CreateEncrEntryName(params.dstParent, newName, newIv);
    SecureString entryKey;
    const MutableBuffer newKeyCipher =
        ReencryptFwdKey(params.srcParent, oldIv, encKey.ToMemRange(), params.dstParent, newIv, &entryKey);
    const MutableBuffer newTarget = ReencryptTargetPath(entryKey, oldIv, newIv, encTarget.ToMemRange());
    const Tuple newValue = Codec(m_nodeKv).MakeValue(V4::FwdKvHelper::MakeValueParams(
        newName_.ToMemRange(), file, type, newKeyCipher.ToMemRange(), newTarget.ToMemRange(), shared));

    auto batch = m_store->CreateWriteBatch();
    if (!params.replaced.fileId.IsNil() && params.replaced.linkId != LinkId(file))
        AddDeleteEntry(batch.get(), params.replaced.linkId, params.replaced.fileId, params.replaced.type);
    if (newKey.Compare(oldKey) != 0)
        batch->Delete(oldKey);
    batch->Put(newKey, newValue);
    m_store->Commit(batch);
}
} // namespace V4
