#include "Metadata/FileSystemManagerV6Plus.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "Crypto/CryptoException.h"
#include "KeyStore/Common/TupleWriteBatch.h"

namespace
{
const Logger& DefaultLogger()
{
    static const Logger logger("");
    return logger;
}

std::optional<MemRange> ToRange(const std::optional<MutableBuffer>& buffer)
{
    if (!buffer)
        return std::nullopt;
    return buffer->ToMemRange();
}
} // namespace

FileSystemManagerV6Plus::FileSystemManagerV6Plus(FileSystemManagerParams&& params)
    : FileSystemManagerCommon(std::move(params))
{
    if (!dynamic_cast<const NodeKvHelper::FwdBaseV6Plus*>(&m_nodeKv->Fwd()))
        VELOR_THROW(InvalidArgumentException("The namespace manager needs the forward codec of format V6 or later"));
}

const NodeKvHelper::FwdBaseV6Plus& FileSystemManagerV6Plus::Fwd() const
{
    return static_cast<const NodeKvHelper::FwdBaseV6Plus&>(m_nodeKv->Fwd());
}

void FileSystemManagerV6Plus::OnEntryCreated(TupleWriteBatch*, const EntryKey&) const {}

std::vector<LinkId> FileSystemManagerV6Plus::GetLinkIds(const FileId& file) const
{
    return {LinkId(file)};
}

uint64_t FileSystemManagerV6Plus::GetNumLinkIds(const FileId&) const
{
    return 1;
}

SecureString FileSystemManagerV6Plus::GetEntryNameCryptoKey(const LinkId& link, const LinkId&,
                                                            const FsEntryHints& hints) const
{
    return m_crypto->GetBwdCryptoKey(link, hints);
}

SecureString FileSystemManagerV6Plus::GetLinkPathCryptoKey(const FileId& link, const FileId&) const
{
    return m_crypto->GetBwdCryptoKey(LinkId(link), FsEntryHints());
}

// ---- creation ----------------------------------------------------------------------------------------------

EntryKey FileSystemManagerV6Plus::CreateEntryCommon(const CreateEntryParams& params)
{
    return CreateInternal(params, CreateCryptoKeys(params.type, m_crypto));
}

EntryKey FileSystemManagerV6Plus::CreateFromTemplate(const FileMetadataTemplate& tmpl, const FileId& parent)
{
    // A template keeps the entry's identity: an id that already has a link would name two entries.
    if (Read(NodeKvHelper::BwdBase::MakeKeyRange(LinkId(tmpl.fileId)))->IsValid())
    {
        LOG_ERROR(DefaultLogger(), "File with the same id already exists: ", tmpl.fileId);
        VELOR_THROW(InvalidStateException("Duplicating id: " + ToString(tmpl.fileId)));
    }
    CreateEntryParams params;
    params.type = tmpl.type;
    params.parent = LinkId(parent);
    params.name = tmpl.path.filename().string();
    params.linkTarget = tmpl.linkTarget;
    params.presetId = tmpl.fileId;
    return CreateInternal(params, CreateCryptoKeysFromTemplate(tmpl, tmpl.type, m_crypto));
}

EntryKey FileSystemManagerV6Plus::CreateInternal(const CreateEntryParams& params, const CryptoKeys& keys)
{
    EntryKey entry;
    std::tie(entry.linkId, entry.fileId) = GenerateIds(params);
    entry.key = keys.fwdKey;
    entry.type = params.type;
    auto batch = m_store->CreateWriteBatch();
    if (params.type == FsEntry::Dir)
        batch->PutRange(TupleRange::MakeEntireRange(NodeKvHelper::FwdBase::MakeKey(entry.linkId)));
    WriteFwdEntry(batch.get(), entry, params, keys);
    OnEntryCreated(batch.get(), entry);
    m_store->Commit(batch);
    return entry;
}

MutableBuffer FileSystemManagerV6Plus::EncryptToBuffer(const SecureString& plain, const AESCryptoKey& key) const
{
    return MutableBuffer(m_crypto->Encrypt(plain, key).ToMemRange());
}

std::optional<MutableBuffer> FileSystemManagerV6Plus::CreateBwdCryptoKey(const SecureString& bwdKey,
                                                                         const SecureString& entryKey,
                                                                         const std::string& iv,
                                                                         FsEntry::Type type) const
{
    if (type != FsEntry::Dir)
        return std::nullopt;
    return EncryptToBuffer(bwdKey, AESCryptoKey(entryKey, iv));
}

SecureString FileSystemManagerV6Plus::GetDecryptedBwdCryptoKey(const std::optional<MutableBuffer>& encBwdKey,
                                                               const SecureString& entryKey, const std::string& iv,
                                                               FsEntry::Type type) const
{
    if (type != FsEntry::Dir)
        return entryKey;
    // A directory record without its own backward key is broken: nothing it encrypts can be read.
    if (!encBwdKey || encBwdKey->Size() == 0)
        VELOR_THROW(KeyValueParseException("The directory record holds no backward key"));
    return m_crypto->DecryptSecure(encBwdKey->ToMemRange(), AESCryptoKey(entryKey, iv));
}

void FileSystemManagerV6Plus::WriteFwdEntry(TupleWriteBatch* batch, const EntryKey& entry,
                                            const CreateEntryParams& params, const CryptoKeys& keys) const
{
    const SecureString parentFwd = m_crypto->GetFwdCryptoKey(params.parent);
    const SecureString parentBwd = m_crypto->GetBwdCryptoKey(params.parent, FsEntryHints());
    const MutableBuffer hmac = m_crypto->GetHmac(params.name, parentFwd);
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    const AESValue encName = m_crypto->Encrypt(params.name, AESCryptoKey(keys.bwdKey, iv));
    const MutableBuffer encEntryKey = EncryptToBuffer(keys.fwdKey, AESCryptoKey(parentFwd, iv));
    const std::optional<MutableBuffer> encBwdKey = CreateBwdCryptoKey(keys.bwdKey, keys.fwdKey, iv, params.type);
    const MutableBuffer encParentBwd = EncryptToBuffer(parentBwd, AESCryptoKey(keys.bwdKey, iv));
    MutableBuffer encTarget;
    if (params.linkTarget)
        encTarget = MutableBuffer(m_crypto->Encrypt(*params.linkTarget, AESCryptoKey(keys.bwdKey, iv)).ToMemRange());
    batch->Put(NodeKvHelper::FwdBase::MakeKey(params.parent, hmac.ToMemRange()),
               MakeFwdValue(encName.ToMemRange(), entry.linkId, entry.fileId, params.type, encEntryKey.ToMemRange(),
                            ToRange(encBwdKey), encParentBwd.ToMemRange(), encTarget.ToMemRange(), false));
}

void FileSystemManagerV6Plus::TryGetDecryptedEntryInfo(const ConstTuple& key, const ConstTuple& value,
                                                       FsEntry::Type* type, LinkId* parent, std::string* name,
                                                       LinkId* link) const
{
    LinkId parentLink;
    MutableBuffer hmac;
    NodeKvHelper::FwdBase::ParseKey(key, &parentLink, &hmac);
    if (parent)
        *parent = parentLink;
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    MutableBuffer encName, encEntryKey, encParentBwd;
    std::optional<MutableBuffer> encBwdKey;
    LinkId found;
    FsEntry::Type foundType = FsEntry::None;
    Fwd().ParseValue(value, &encName, &found, nullptr, &foundType, &encEntryKey, &encBwdKey, &encParentBwd, nullptr,
                     nullptr);
    if (type)
        *type = foundType;
    if (link)
        *link = found;
    const SecureString parentFwd = m_crypto->GetFwdCryptoKey(parentLink);
    const SecureString entryKey = m_crypto->DecryptSecure(encEntryKey.ToMemRange(), AESCryptoKey(parentFwd, iv));
    const SecureString bwdKey = GetDecryptedBwdCryptoKey(encBwdKey, entryKey, iv, foundType);
    std::string plain = m_crypto->Decrypt(encName.ToMemRange(), AESCryptoKey(bwdKey, iv));
    const MutableBuffer check = m_crypto->GetHmac(plain, parentFwd);
    if (check.Size() != hmac.Size() || std::memcmp(check.Data(), hmac.Data(), hmac.Size()) != 0)
        VELOR_THROW(CryptoException("HMAC mismatch."));
    if (name)
        *name = std::move(plain);
}

// ---- moves -------------------------------------------------------------------------------------------------

void FileSystemManagerV6Plus::MoveEntry(const MoveEntryParams& params)
{
    const std::string oldName = params.srcPath.filename().string();
    const std::string newName = params.dstPath.filename().string();

    // The source first: a move whose source vanished writes nothing, the replaced entry included.
    MutableBuffer oldHmac;
    const Tuple oldKey = GetPathKey(params.srcParent, oldName, &oldHmac);
    auto it = Read(TupleRange::MakeSingleton(oldKey));
    if (!it->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    const Tuple oldValue(it->GetValue());
    const std::string oldIv = NodeKvHelper::Hmac::ToIv(oldHmac.ToMemRange());

    MutableBuffer encName, encEntryKey, encParentBwd, encTarget;
    std::optional<MutableBuffer> encBwdKey;
    LinkId link;
    FileId file;
    FsEntry::Type type = FsEntry::None;
    bool shared = false;
    Fwd().ParseValue(oldValue, &encName, &link, &file, &type, &encEntryKey, &encBwdKey, &encParentBwd, &encTarget,
                     &shared);

    MutableBuffer newHmac;
    const Tuple newKey = GetPathKey(params.dstParent, newName, &newHmac);
    const std::string newIv = NodeKvHelper::Hmac::ToIv(newHmac.ToMemRange());

    const SecureString dstFwd = m_crypto->GetFwdCryptoKey(params.dstParent);
    const SecureString dstBwd = m_crypto->GetBwdCryptoKey(params.dstParent, FsEntryHints());
    const SecureString srcFwd = m_crypto->GetFwdCryptoKey(params.srcParent);
    const SecureString entryKey = m_crypto->DecryptSecure(encEntryKey.ToMemRange(), AESCryptoKey(srcFwd, oldIv));
    const SecureString bwdKey = GetDecryptedBwdCryptoKey(encBwdKey, entryKey, oldIv, type);

    const MutableBuffer newEntryKey = EncryptToBuffer(entryKey, AESCryptoKey(dstFwd, newIv));
    std::optional<MutableBuffer> newBwdKey;
    if (type == FsEntry::Dir)
        newBwdKey = EncryptToBuffer(bwdKey, AESCryptoKey(entryKey, newIv));
    const MutableBuffer newParentBwd = EncryptToBuffer(dstBwd, AESCryptoKey(bwdKey, newIv));
    const AESValue newEncName = m_crypto->Encrypt(newName, AESCryptoKey(bwdKey, newIv));
    const MutableBuffer newTarget = ReencryptTargetPath(bwdKey, oldIv, newIv, encTarget.ToMemRange());
    const Tuple newValue =
        Fwd().MakeValue(newEncName.ToMemRange(), link, file, type, newEntryKey.ToMemRange(), ToRange(newBwdKey),
                        newParentBwd.ToMemRange(), newTarget.ToMemRange(), shared);

    auto batch = m_store->CreateWriteBatch();
    // A replaced entry that is the moved link itself (a rename that changes only the letter case) stays.
    if (!params.replaced.fileId.IsNil() && params.replaced.linkId != link)
        AddDeleteEntry(batch.get(), params.replaced.linkId, params.replaced.fileId, params.replaced.type);
    if (newKey.Compare(oldKey) != 0)
        batch->Delete(oldKey);
    batch->Put(newKey, newValue);
    m_store->Commit(batch);
}
