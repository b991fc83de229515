// FileSystemActor: entry lookups and entry information; attributes, times, Unix owner and mode, byte-range
// locks.

#include "Actors/ExecuteGuarded.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/StartupExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "Crypto/CryptoException.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "FileSystem/Client/DirtyPathsCache.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/Client/Unix/UnixFsPlatformHelper.h"
#include "FileSystem/Client/Unix/UnixPermissionsHelper.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/FileSystemManagerCommon.h"
#include "Metadata/RawFileSystemManagerCommon.h"

namespace
{
constexpr MessagePriority DATA_PRIORITY = MessagePriority::High;

VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(MaxAttributeSizeExceededException, std::runtime_error,
                                     "Exceeded maximum allowed attribute size");

Permissions Require(Permission permission)
{
    return Permissions{permission};
}

InvalidPathException InvalidPath()
{
    return InvalidPathException("The path is invalid.");
}
} // namespace

// ---- lookups ---------------------------------------------------------------------------------------------

bool FileSystemActor::IsRootPoint(const path& p) const
{
    try
    {
        return FsUtils::IsSamePath(FsUtils::NormalizePath(p), FsUtils::NormalizePath(m_mountOptions.rootPoint));
    }
    catch (const std::exception&)
    {
        return false;
    }
}

FsEntry FileSystemActor::GetEntry(const path& p, GetFlags::Type flags)
{
    VELOR_PROFILE_FUNCTION();
    FsEntry entry = GetEntryRootPointSafe(p, flags & GetFlags::ResolveLink);
    if ((flags & GetFlags::NoMetadata) == 0 && !FillMetadataAndAttr(&entry))
        VELOR_THROW(InvalidPath(), p.string(), static_cast<int>(flags));
    return entry;
}

FsEntry FileSystemActor::GetEntryRootPointSafe(const path& p, uint8_t queryFlags) const
{
    try
    {
        return m_paths->GetEntry(p, queryFlags);
    }
    catch (const std::exception&)
    {
        // A root point that does not resolve reads as the volmark's root.
        if (!IsRootPoint(p))
            throw;
    }
    return m_paths->GetEntry(FsConstants::ROOT_PATH, queryFlags);
}

bool FileSystemActor::FillMetadataAndAttr(FsEntry* entry) const
{
    VELOR_PROFILE_FUNCTION();
    m_helper->CheckPermissions(entry->linkId, Require(Permission::Read));
    if (entry->isRoot)
    {
        entry->size = 0;
        entry->creationTime = 0;
        entry->updateTime = 0;
        FillOsAttributes(entry);
        return true;
    }
    if (!FillMetadata(entry))
        return false;
    FillOsAttributes(entry);
    return true;
}

void FileSystemActor::FillOsAttributes(FsEntry* entry) const
{
    if (!(entry->isRoot && m_paths->IsVirtualRoot()))
    {
        try
        {
            m_platformHelper->GetUnixPermissions(entry);
            m_platformHelper->GetWindowsAttributes(entry);
            return;
        }
        catch (const DataCorruptedException&)
        {
            LOG_ERROR(m_logger, "Failed to read attributes for entry ", entry->id);
        }
        catch (const InvalidKeyException&)
        {
            VELOR_THROW(InvalidPath());
        }
    }
    entry->unixMode = UnixPermissionsHelper::DefaultMode(entry->type);
    entry->unixUid = UnixPermissionsHelper::DEFAULT_OWNER.uid;
    entry->unixGid = UnixPermissionsHelper::DEFAULT_OWNER.gid;
}

FsEntry FileSystemActor::GetEntryById(const FileContext& context)
{
    VELOR_PROFILE_FUNCTION();
    FsEntry entry = ResolveLinkOfNode(context.linkId, context.fileId);
    if (!FillMetadataAndAttr(&entry))
        VELOR_THROW(InvalidPath(), entry.name, context.linkId.ToFileId());
    return entry;
}

FsEntry FileSystemActor::GetEntryByIdOptionallyDecrypted(const FileContext& context)
{
    try
    {
        return GetEntryById(context);
    }
    catch (const AuthorizationException&)
    {
    }
    catch (const CryptoException&)
    {
    }
    FileId parent;
    FsEntry::Type type = FsEntry::None;
    if (!m_raw->TryGetEntryInfo(context.linkId.ToFileId(), &parent, &type))
        type = FsEntry::None;
    FsEntry entry;
    entry.type = type;
    entry.linkId = context.linkId;
    entry.id = context.fileId;
    entry.snapshotId = m_snapshotId;
    FillMetadata(&entry);
    return entry;
}

FsEntry FileSystemActor::GetEntryWithParentIdHint(const GetEntryHintParams& params)
{
    return m_entryFinder->Find(params);
}

FileId FileSystemActor::GetEntryId(const path& p, bool resolveLink)
{
    VELOR_PROFILE_FUNCTION();
    return m_paths->GetEntry(p, resolveLink ? 1 : 0).id;
}

FsEntry::Type FileSystemActor::GetEntryType(const path& p, bool resolveLink)
{
    VELOR_PROFILE_FUNCTION();
    return m_paths->GetEntry(p, resolveLink ? 1 : 0).type;
}

bool FileSystemActor::FileExists(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    return m_helper->FileExists(p) && NameHasNode(p);
}

bool FileSystemActor::DirExists(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    return m_helper->DirExists(p) && NameHasNode(p);
}

bool FileSystemActor::NameHasNode(const path& p)
{
    try
    {
        FsEntry entry = m_paths->GetEntry(p, 0);
        if (m_nodesInCreation.count(entry.id) != 0)
        {
            // The node is being made: the answer is the creation's outcome, known once it ends.
            {
                NamespaceChange wait(this);
            }
            entry = m_paths->GetEntry(p, 0);
        }
        // The root of a view and the virtual directories of a restricted one are the view's own, whatever
        // the store holds for them.
        if (entry.isRoot || m_paths->IsVirtualDir(entry.id))
            return true;
        return FillMetadata(&entry);
    }
    catch (const InvalidPathException&)
    {
        return false;
    }
}

FsEntryState::RemoteData FileSystemActor::GetRemoteUploadState(const path& p)
{
    FileId file;
    try
    {
        file = m_paths->GetEntry(p, 1).id;
    }
    catch (const InvalidPathException&)
    {
        return FsEntryState::No;
    }
    return Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerInternal::GetRemoteUploadState, file);
}

std::vector<FsEntryState> FileSystemActor::GetEntriesState(const std::vector<path>& paths)
{
    // One record per path, with or without a dirty paths cache (without one nothing reads as dirty).
    std::vector<FsEntryState> states(paths.size());
    if (paths.empty())
        return states;
    const std::vector<EntryPinState> pins = m_pinning->GetPinnedState(paths);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        FsEntryState& state = states[i];
        state.isDirty = m_dirtyPaths && m_dirtyPaths->IsPathDirty(paths[i]);
        state.remoteUpload = GetRemoteUploadState(paths[i]);
        state.pinState = i < pins.size() ? pins[i] : EntryPinState::NotPinned;
        try
        {
            state.isVirtual = m_paths->IsVirtualDir(GetEntryId(paths[i], false));
        }
        catch (const std::exception&)
        {
            state.isVirtual = false;
        }
        state.isExternal = ExecuteSafe([&] { return IsExternalFile(paths[i], m_snapshotId); });
    }
    return states;
}

FsEntry FileSystemActor::ResolveLinkOfNode(const LinkId& link, const FileId& node) const
{
    FsEntry entry = m_paths->GetEntryById(link.ToFileId());
    // A by-id request must name a link of the node it addresses.
    if (!node.IsNil() && entry.id != node)
        VELOR_THROW(InvalidPath(), link.ToFileId(), node);
    return entry;
}

void FileSystemActor::CheckLinkReachesNode(const LinkId& link, const FileId& node) const
{
    if (m_params.version < VolmarkV11)
    {
        if (link.ToFileId() != node)
            VELOR_THROW(InvalidPath(), link.ToFileId(), node);
        return;
    }
    if (link.ToFileId() == node && FsUtils::IsRootId(node))
        return;
    const auto reached = m_reachedNodes.Find(link);
    if (reached != m_reachedNodes.end() && reached->second == node)
        return;
    for (const LinkId& known : m_manager->GetLinkIds(node))
    {
        if (known == link)
        {
            m_reachedNodes.Put(link, node);
            return;
        }
    }
    VELOR_THROW(InvalidPath(), link.ToFileId(), node);
}

SecureString FileSystemActor::GetCryptoKey(const FileContext& context) const
{
    ShareAccess::Access access = m_helper->GetAccessData(context.linkId);
    return std::move(access.fwdKey);
}

void FileSystemActor::ValidateExtendedAttributes(const std::vector<FsEntry::Attrib>& attributes) const
{
    if (!m_validateAttributes || !m_maxAttributeSize)
        return;
    for (const FsEntry::Attrib& attribute : attributes)
    {
        if (attribute.second.Size() > *m_maxAttributeSize)
            VELOR_THROW(MaxAttributeSizeExceededException(), attribute.first);
    }
}

void FileSystemActor::TrackActivity()
{
    if (m_activityTracker)
        m_activityTracker->Track();
}

// ---- attributes ------------------------------------------------------------------------------------------

ListAttrResult FileSystemActor::ListAttributes(const path& p)
{
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Read));
    try
    {
        return m_attributes->ListAttributes(entry.id);
    }
    catch (const InvalidKeyException&)
    {
        VELOR_THROW(InvalidPath(), p.string());
    }
}

ListAttrResult FileSystemActor::ListAttributesById(const FileContext& context)
{
    m_helper->CheckPermissions(context.linkId, Require(Permission::Read));
    CheckLinkReachesNode(context.linkId, context.fileId);
    return m_attributes->ListAttributes(context.fileId);
}

GetAttrOutcome FileSystemActor::GetAttribute(const path& p, const GetAttrParams& params, MutableBuffer* destination)
{
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Read));
    try
    {
        GetAttrOutcome outcome;
        outcome.file = entry.id;
        outcome.found = m_attributes->GetAttribute(entry.linkId, entry.id, params, destination);
        return outcome;
    }
    catch (const InvalidKeyException&)
    {
        VELOR_THROW(InvalidPath(), p.string());
    }
}

SetAttrResult FileSystemActor::SetAttribute(const path& p, const SetAttrParams& params, MemRange value)
{
    TrackActivity();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Write));
    FileAttributeManager::SetAttributeHints hints;
    hints.path = p.string();
    try
    {
        return m_attributes->SetAttribute(entry.linkId, entry.id, params, value, hints);
    }
    catch (const InvalidKeyException&)
    {
        VELOR_THROW(InvalidPath(), p.string());
    }
}

void FileSystemActor::ValidateRemoveAttribute(const path& p)
{
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Write));
}

RemoveAttrOutcome FileSystemActor::RemoveAttribute(const path& p, const std::string& name)
{
    TrackActivity();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Write));
    try
    {
        return m_attributes->RemoveAttribute(entry.id, name);
    }
    catch (const InvalidKeyException&)
    {
        VELOR_THROW(InvalidPath(), p.string());
    }
}

// ---- times, owner, mode ----------------------------------------------------------------------------------

void FileSystemActor::SetUpdateTime(const path& p, uint64_t time)
{
    TrackActivity();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Write));
    const SecureString key = GetCryptoKey(FileContext(entry.linkId, entry.id));
    Await(DATA_PRIORITY, m_fileStore, &FileStore::FileStoreBase::SetUpdateTime, entry.id, time, key);
}

void FileSystemActor::SetUpdateTimeById(const FileContext& context, uint64_t time)
{
    TrackActivity();
    m_helper->CheckPermissions(context.linkId, Require(Permission::Write));
    CheckLinkReachesNode(context.linkId, context.fileId);
    const SecureString key = GetCryptoKey(context);
    Await(DATA_PRIORITY, m_fileStore, &FileStore::FileStoreBase::SetUpdateTime, context.fileId, time, key);
}

void FileSystemActor::SetUnixOwner(const path& p, const UnixPermissions::Owner& owner)
{
    TrackActivity();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Write));
    try
    {
        m_platformHelper->SetUnixOwner(entry.linkId, entry.id, owner);
    }
    catch (const InvalidKeyException&)
    {
        VELOR_THROW(InvalidPath(), p.string());
    }
}

void FileSystemActor::SetUnixMode(const path& p, uint32_t mode)
{
    TrackActivity();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Write));
    try
    {
        // The entry's kind decides which mode is the default that is not stored.
        m_platformHelper->SetUnixMode(entry.linkId, entry.id, entry.type, mode);
    }
    catch (const InvalidKeyException&)
    {
        VELOR_THROW(InvalidPath(), p.string());
    }
}

void FileSystemActor::SetUnixModeById(const LinkId& link, const INodeId& node, uint32_t mode)
{
    TrackActivity();
    m_helper->CheckPermissions(link, Require(Permission::Write));
    CheckLinkReachesNode(link, node);
    const FsEntry entry = m_paths->GetEntryById(link.ToFileId());
    m_platformHelper->SetUnixMode(link, node, entry.type, mode);
}

// ---- byte-range locks ------------------------------------------------------------------------------------

bool FileSystemActor::LockByteRange(const LockFileParams& params)
{
    m_helper->CheckPermissions(params.handle.linkId, Require(Permission::Read));
    CheckLinkReachesNode(params.handle.linkId, params.handle.fileId);
    return m_locking->LockByteRange(params, m_paths->GetParentId(params.handle.linkId.ToFileId()));
}

void FileSystemActor::UnlockByteRange(const UnlockFileParams& params)
{
    m_helper->CheckPermissions(params.handle.linkId, Require(Permission::Read));
    CheckLinkReachesNode(params.handle.linkId, params.handle.fileId);
    m_locking->UnlockByteRange(params, m_paths->GetParentId(params.handle.linkId.ToFileId()));
}
