#include "Metadata/FileSystemManager.h"

#include <cstring>

#include "Common/Path/FsUtils.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "Metadata/FileIdGeneratorBase.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/NamespaceProfiling.h"

FileSystemManager::FileSystemManager(FileSystemManagerParams&& params) : FileSystemManagerV6Plus(std::move(params)) {}

FileSystemManager::~FileSystemManager() = default;

EntryKey FileSystemManager::Create(const CreateEntryParams& params)
{
    ProfileScope scope = NamespaceProfileScope("FileSystemManager::Create", params.type);
    return FileSystemManagerCommon::Create(params);
}

EntryKey FileSystemManager::CreateHardLink(const CreateHardLinkParams& params)
{
    ProfileScope scope = NamespaceProfileScope("FileSystemManager::CreateHardLink");
    EntryKey entry;
    entry.key = m_crypto->GetFwdCryptoKey(params.existingLink);
    entry.fileId = params.fileId;
    entry.linkId = LinkId(Generator().Generate(FileIdEntry::Empty()));
    entry.type = FsEntry::File;
    const CryptoKeys keys{entry.key, entry.key};
    CreateEntryParams create;
    create.type = FsEntry::File;
    create.parent = params.newParent;
    create.name = params.newName;
    auto batch = m_store->CreateWriteBatch();
    WriteFwdEntry(batch.get(), entry, create, keys);
    OnEntryCreated(batch.get(), entry);
    m_store->Commit(batch);
    return entry;
}

std::vector<LinkId> FileSystemManager::GetLinkIds(const FileId& file) const
{
    if (FsUtils::IsRootId(file))
        return {LinkId(file)};
    auto it = Read(MetaRefKvHelper::MakeKeyRange(file));
    return MetaRefKvHelper::ParseLinkIds(it.get());
}

uint64_t FileSystemManager::GetNumLinkIds(const FileId& file) const
{
    if (FsUtils::IsRootId(file))
        return 1;
    uint64_t count = 0;
    for (auto it = Read(MetaRefKvHelper::MakeKeyRange(file)); it->IsValid(); it->MoveNext())
        ++count;
    return count;
}

bool FileSystemManager::TryGetLinkedFileId(const LinkId& link, FileId* file) const
{
    if (FsUtils::IsRootId(link.ToFileId()))
    {
        *file = link.ToFileId();
        return true;
    }
    auto bwd = Read(NodeKvHelper::BwdBase::MakeKeyRange(link));
    if (!bwd->IsValid())
        return false;
    LinkId parent;
    MutableBuffer prefix;
    NodeKvHelper::BwdBase::ParseKey(bwd->GetKey(), &parent, nullptr, &prefix);
    const TupleRange children = NodeKvHelper::FwdBase::MakeKeyRange(parent);
    for (auto it = Read(TupleRange(NodeKvHelper::FwdBase::MakeKey(parent, prefix.ToMemRange()), children.End()));
         it->IsValid(); it->MoveNext())
    {
        LinkId at;
        MutableBuffer hmac;
        NodeKvHelper::FwdBase::ParseKey(it->GetKey(), &at, &hmac);
        if (at != parent || hmac.Size() < prefix.Size() || std::memcmp(hmac.Data(), prefix.Data(), prefix.Size()) != 0)
            return false;
        MutableBuffer encName;
        LinkId found;
        FileId node;
        FsEntry::Type type = FsEntry::None;
        NodeKvHelper::FwdBase::ParseValueParamsBase params(&encName, &found, &node, &type, nullptr, nullptr);
        m_nodeKv->Fwd().ParseValueCommon(it->GetValue(), &params);
        if (found == link)
        {
            *file = node;
            return true;
        }
    }
    return false;
}

void FileSystemManager::OnEntryUnlinked(TupleWriteBatch* batch, const LinkId& link, const FileId& file) const
{
    batch->Delete(MetaRefKvHelper::MakeKey(link, file));
}

std::pair<LinkId, FileId> FileSystemManager::GenerateIds(const CreateEntryParams& params) const
{
    if (params.presetId)
        return {LinkId(*params.presetId), *params.presetId};
    const FileId file = Generator().Generate(FileIdEntry(params.parent.ToFileId(), params.name));
    const LinkId link(Generator().Generate(FileIdEntry::Empty()));
    return {link, file};
}

Tuple FileSystemManager::MakeFwdValue(const MemRange& encName, const LinkId& link, const FileId& file,
                                      FsEntry::Type type, const MemRange& encEntryKey,
                                      const std::optional<MemRange>& encBwdKey, const MemRange& encParentBwdKey,
                                      const MemRange& encTarget, bool shared) const
{
    return Fwd().MakeValue(encName, link, file, type, encEntryKey, encBwdKey, encParentBwdKey, encTarget, shared);
}

void FileSystemManager::OnEntryCreated(TupleWriteBatch* batch, const EntryKey& entry) const
{
    const KeyValue record = CreateMetaRefKeyValue(entry);
    batch->Put(record.key, record.value);
}

KeyValue FileSystemManager::CreateMetaRefKeyValue(const EntryKey& entry)
{
    return KeyValue{MetaRefKvHelper::MakeKey(entry.linkId, entry.fileId), MetaRefKvHelper::MakeValue()};
}
