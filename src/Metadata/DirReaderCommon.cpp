#include "Metadata/DirReaderCommon.h"

#include <unistd.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "Crypto/CryptoException.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"
#include "Metadata/FileSystemStoredProcs.h"
#include "Metadata/KvHelpers/DirKvHelper.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/KvHelpers/V4/FwdKvHelper.h"
#include "Metadata/RawFileSystemManagerCommon.h"

namespace
{
const Logger& DefaultLogger()
{
    static const Logger logger("");
    return logger;
}

uint32_t DefaultMode(FsEntry::Type type)
{
    switch (type)
    {
    case FsEntry::File:
        return 0100644;
    case FsEntry::Dir:
        return 040755;
    case FsEntry::Link:
        return 0120777;
    default:
        return 0777;
    }
}

bool IsSubTuple(const TupleElement& element)
{
    return element.GetType() == TupleElementType::Tuple;
}
} // namespace

DirReaderCommon::DirReaderCommon(const Params& params) : m_params(params)
{
    if (!m_params.nodeHelper || !m_params.metadataHelper || !m_params.attributeHelper)
        VELOR_THROW(InvalidArgumentException("The directory reader needs its codecs"));
}

std::pair<uint32_t, uint32_t> DirReaderCommon::DefaultOwner()
{
    static const std::pair<uint32_t, uint32_t> owner{static_cast<uint32_t>(::getuid()),
                                                     static_cast<uint32_t>(::getgid())};
    return owner;
}

ReadDirResult DirReaderCommon::ReadDir(const LinkId& dir, Tuple cursor, MaxKeys maxKeys)
{
    if (maxKeys == 0)
        VELOR_THROW(InvalidArgumentException("A directory page needs at least one key."));
    if (!m_params.metaStore)
        VELOR_THROW(InvalidStateException("The directory reader has no metadata store."));
    const Tuple args = Tuple::Make(dir, uint32_t(m_params.snapshotId), uint32_t(m_params.nodeId));
    MetaStoreProcResult result = m_params.metaStore->InvokeProc(ProcParams(
        FileSystemStoredProcs::ReadDirProcName, args, cursor, ProcParams::UNLIMITED_SIZE, maxKeys, std::nullopt));
    ReadDirResult page;
    if (result.data.empty() || !result.data.front().data)
        return page;
    const SecureString dirKey = m_params.cryptoContext->GetFwdCryptoKey(dir);
    auto& data = result.data.front().data;
    for (; data->IsValid(); data->MoveNext())
    {
        const ConstTuple key = data->GetKey();
        const ConstTuple value = data->GetValue();
        try
        {
            page.entries.push_back(ParseDirEntry(key, value, dirKey));
        }
        catch (const CorruptedMetaValue&)
        {
            LOG_WARNING(DefaultLogger(), "Skipping dir entry in dir ", dir.ToFileId(), ": ", key.ToPrettyString());
        }
        catch (const AuthorizationException& e)
        {
            LOG_DEBUG(DefaultLogger(), "Failed to decrypt entry in dir ", dir.ToFileId(), ": ", key.ToPrettyString(),
                      " ", value.ToPrettyString(), ": ", e.what());
        }
    }
    page.cursor = result.cursor;
    return page;
}

FsEntry DirReaderCommon::ParseDirEntry(const ConstTuple& key, const ConstTuple& value, const SecureString& dirKey) const
{
    FsEntry entry;
    ParsedFwdValue parsed = ParsePathValue(key, value, dirKey);
    entry.name = std::move(parsed.name);
    entry.linkId = parsed.linkId;
    entry.id = parsed.fileId;
    entry.type = parsed.type;
    entry.snapshotId = m_params.snapshotId;
    FillEntryMetadata(&entry, key, value);
    FillEntryOsAttributes(&entry, value);
    FillEntryXAttribs(&entry, value);
    return entry;
}

void DirReaderCommon::FillEntryMetadata(FsEntry* entry, const ConstTuple& key, const ConstTuple& value) const
{
    FileMetadata metadata;
    try
    {
        metadata = m_params.metadataHelper->ParseValue(DirKvHelper::GetMetadataValue(value));
    }
    catch (const std::exception& e)
    {
        // A tuple too short for the codec, or of another shape.
        if (!dynamic_cast<const std::out_of_range*>(&e) && !dynamic_cast<const KeyValueParseException*>(&e))
            throw;
        LOG_ERROR(DefaultLogger(), "Broken metadata value for entry '", entry->name, "'. Key: ", key.ToPrettyString(),
                  ", Value: ", value.ToPrettyString());
        if (entry->type == FsEntry::Dir)
            throw;
        VELOR_THROW(CorruptedMetaValue("Broken metadata value for entry " + entry->name));
    }
    entry->size = metadata.size;
    entry->creationTime = metadata.creationTime;
    entry->updateTime = metadata.updateTime;
}

void DirReaderCommon::FillEntryOsAttributes(FsEntry* entry, const ConstTuple& value) const
{
    const ConstTuple stored = DirKvHelper::GetOsAttribValue(value);
    if (stored.IsEmpty())
    {
        UnpackOsAttributes(entry, Tuple());
        return;
    }
    // A record of another node's making that this one cannot read gives the defaults, and the entry stays.
    Tuple decoded;
    try
    {
        for (size_t i = 0; i < stored.ElementCount(); ++i)
        {
            const TupleElement element = stored.Get(i);
            if (!IsSubTuple(element))
            {
                decoded.Put(element);
                continue;
            }
            MutableBuffer plain;
            m_params.attributeHelper->ParseAttributeValue(element.AsTuple(), entry->linkId, &plain);
            decoded.Put(ConstTuple(plain.ToMemRange()));
        }
        UnpackOsAttributes(entry, decoded);
    }
    catch (const KeyValueParseException&)
    {
        UnpackOsAttributes(entry, Tuple());
    }
    catch (const std::out_of_range&)
    {
        UnpackOsAttributes(entry, Tuple());
    }
}

void DirReaderCommon::UnpackOsAttributes(FsEntry* entry, const ConstTuple& attributes)
{
    const size_t count = attributes.IsEmpty() ? 0 : attributes.ElementCount();
    ConstTuple mode, owner;
    if (count >= 1 && IsSubTuple(attributes.Get(0)))
        mode = attributes.Get(0).AsTuple();
    if (count >= 2 && IsSubTuple(attributes.Get(1)))
        owner = attributes.Get(1).AsTuple();
    entry->unixMode = DefaultMode(entry->type);
    if (!mode.IsEmpty() && mode.Get(0).GetType() == TupleElementType::UInt32)
        entry->unixMode = static_cast<uint32_t>(mode.Get(0).ScalarAsUint64());
    const auto [uid, gid] = DefaultOwner();
    entry->unixUid = uid;
    entry->unixGid = gid;
    // An owner of fewer than two numbers is malformed: the defaults stand.
    if (owner.IsEmpty() || owner.ElementCount() < 2 || owner.Get(0).GetType() != TupleElementType::UInt32 ||
        owner.Get(1).GetType() != TupleElementType::UInt32)
        return;
    const auto u = static_cast<uint32_t>(owner.Get(0).ScalarAsUint64());
    const auto g = static_cast<uint32_t>(owner.Get(1).ScalarAsUint64());
    entry->unixUid = u == 0xFFFFFFFF ? uid : u;
    entry->unixGid = g == 0xFFFFFFFF ? gid : g;
}

void DirReaderCommon::FillEntryXAttribs(FsEntry* entry, const ConstTuple& value) const
{
    const ConstTuple xattrs = DirKvHelper::GetXAttribs(value);
    if (xattrs.IsEmpty())
        return;
    for (size_t i = 0; i < xattrs.ElementCount(); ++i)
    {
        const ConstTuple one = xattrs.Get(i).AsTuple();
        MutableBuffer plain;
        m_params.attributeHelper->ParseAttributeValue(DirKvHelper::GetXAttribValue(one), entry->linkId, &plain);
        entry->attributes.emplace_back(DirKvHelper::GetXAttribName(one), MutableBuffer(plain.ToMemRange()));
    }
}

PreloadDirEntriesResult DirReaderCommon::ReadDirForPinning(const FileId& dir, uint32_t)
{
    PreloadDirEntriesResult result;
    SecureString dirKey;
    if (m_params.cryptoContext)
    {
        try
        {
            dirKey = m_params.cryptoContext->GetAccessData(LinkId(dir)).fwdKey;
        }
        catch (const InvalidKeyException&)
        {
            return result;
        }
        catch (const CryptoException&)
        {
        }
        catch (const AuthorizationException&)
        {
        }
    }
    if (!m_params.rawManager)
        VELOR_THROW(InvalidStateException("The directory reader has no raw file system manager."));
    const auto listing = m_params.rawManager->QueryDir(dir);
    result.isOffline = listing.isOffline;
    for (const auto& item : listing.items)
    {
        PreloadDirEntry entry;
        entry.linkId = item.linkId;
        entry.id = item.fileId;
        entry.type = item.type;
        entry.snapshotId = 0xFFFFFFFF;
        if (m_params.cryptoContext)
        {
            DecryptEntryName(item.linkId, item.encryptedName, item.iv, dirKey, &entry.name);
            try
            {
                entry.accessKey = m_params.cryptoContext->GetAccessData(item.linkId).fwdKey;
            }
            catch (const CryptoException&)
            {
            }
            catch (const AuthorizationException&)
            {
            }
        }
        else
            entry.name = item.encryptedName;
        FileMetadata metadata;
        if (m_params.fileSystem && m_params.fileSystem->GetFileMetadata(item.fileId, &metadata))
        {
            entry.size = metadata.size;
            entry.creationTime = metadata.creationTime;
            entry.updateTime = metadata.updateTime;
        }
        result.entries.push_back(std::move(entry));
    }
    return result;
}

DirReaderCommon::ParsedFwdValue DirReader::ParsePathValue(const ConstTuple& key, const ConstTuple& value,
                                                          const SecureString&) const
{
    ParsedFwdValue parsed;
    MutableBuffer encName;
    NodeKvHelper::FwdBase::ParseValueParamsBase params(&encName, &parsed.linkId, &parsed.fileId, &parsed.type, nullptr,
                                                       nullptr);
    m_params.nodeHelper->Fwd().ParseValueCommon(DirKvHelper::GetPathValue(value), &params);
    const std::string iv = NodeKvHelper::Hmac::ToIv(DirKvHelper::GetHmac(key));
    parsed.cryptoKey = m_params.cryptoContext->GetBwdCryptoKey(parsed.linkId, FsEntryHints());
    const SecureString name =
        m_params.cryptoContext->DecryptSecure(encName.ToMemRange(), AESCryptoKey(parsed.cryptoKey, iv));
    parsed.name.assign(name.data(), name.size());
    return parsed;
}

bool DirReader::DecryptEntryName(const LinkId& link, const std::string& encName, const std::string& iv,
                                 const SecureString&, std::string* name) const
{
    SecureString key;
    try
    {
        key = m_params.cryptoContext->GetBwdCryptoKey(link, FsEntryHints());
    }
    catch (const CryptoException&)
    {
    }
    catch (const AuthorizationException&)
    {
    }
    if (key.empty())
        return false;
    *name = m_params.cryptoContext->Decrypt(MemRange(encName.data(), encName.size()), AESCryptoKey(key, iv));
    return true;
}

std::unique_ptr<DirReaderBase> CreateDirReader(VolmarkVersion version, const DirReaderCommon::Params& params)
{
    if (version <= VolmarkV4)
        return std::make_unique<V4::DirReader>(params);
    return std::make_unique<DirReader>(params);
}

namespace V4
{
DirReaderCommon::ParsedFwdValue DirReader::ParsePathValue(const ConstTuple& key, const ConstTuple& value,
                                                          const SecureString& dirKey) const
{
    ParsedFwdValue parsed;
    MutableBuffer encName, encKey;
    V4::FwdKvHelper::ParseValueParams params(&encName, &parsed.fileId, &parsed.type, &encKey, nullptr, nullptr);
    m_params.nodeHelper->Fwd().ParseValue(DirKvHelper::GetPathValue(value), &params);
    parsed.linkId = LinkId(parsed.fileId);
    const std::string iv = NodeKvHelper::Hmac::ToIv(DirKvHelper::GetHmac(key));
    // Name and entry key are both under the directory's key, with the one IV of the name.
    const SecureString name = m_params.cryptoContext->DecryptSecure(encName.ToMemRange(), AESCryptoKey(dirKey, iv));
    parsed.name.assign(name.data(), name.size());
    parsed.cryptoKey = m_params.cryptoContext->DecryptSecure(encKey.ToMemRange(), AESCryptoKey(dirKey, iv));
    return parsed;
}

bool DirReader::DecryptEntryName(const LinkId&, const std::string& encName, const std::string& iv,
                                 const SecureString& dirKey, std::string* name) const
{
    if (dirKey.empty())
        return false;
    *name = m_params.cryptoContext->Decrypt(MemRange(encName.data(), encName.size()), AESCryptoKey(dirKey, iv));
    return true;
}
} // namespace V4
