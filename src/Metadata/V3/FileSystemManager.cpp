#include "Metadata/V3/FileSystemManager.h"

#include <algorithm>

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Crypto/CryptoException.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "Metadata/DirReaderCommon.h"
#include "Metadata/FileIdGeneratorBase.h"
#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"
#include "Metadata/KvHelpers/V3/PathKvHelperWrapper.h"
#include "Metadata/NamespaceProfiling.h"
#include "Metadata/VersionFileIdGenerator.h"

namespace V3
{
namespace
{
const Logger& DefaultLogger()
{
    static const Logger logger("");
    return logger;
}

TupleRange KeySpaceRange(uint8_t space)
{
    return TupleRange::MakeEntireRange(Tuple::Make(space));
}

bool IsPut(const MetaStoreRemoteUpdate& update)
{
    return update.operation == KeyStoreOperation::Put;
}

bool HasContent(const std::optional<Tuple>& value)
{
    return value && !value->IsEmpty();
}
} // namespace

FileSystemManager::FileSystemManager(Params&& params)
    : m_version(params.version), m_store(params.store), m_paths(params.paths), m_fileMetadata(params.fileMetadata),
      m_crypto(params.crypto), m_fileSystem(params.fileSystem),
      m_basicKv(BasicTypesKvHelperBase::CreateHelper(KeyStackV1)), m_dirReader(std::move(params.dirReader)),
      m_nodeId(params.nodeId), m_snapshotId(params.snapshotId)
{
    if (!m_store || !m_paths || !m_fileMetadata)
        VELOR_THROW(InvalidArgumentException("The V3 namespace manager needs a key store and its codecs"));
}

FileSystemManager::~FileSystemManager() = default;

void FileSystemManager::Start(FileIdGeneratorBase* generator)
{
    if (!generator)
    {
        m_ownGenerator = std::make_unique<VersionFileIdGenerator>(m_store, m_nodeId);
        generator = m_ownGenerator.get();
    }
    m_generator = generator;
    m_generator->Open();
}

void FileSystemManager::Stop()
{
    if (m_generator)
        m_generator->Close();
    m_generator = nullptr;
    m_ownGenerator.reset();
}

FileIdGeneratorBase& FileSystemManager::Generator() const
{
    if (!m_generator)
        VELOR_THROW(InvalidStateException("The namespace manager is not started."));
    return *m_generator;
}

std::unique_ptr<TupleIterator> FileSystemManager::Read(const TupleRange& range) const
{
    auto it = m_store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    it->MoveFirst();
    return it;
}

std::unique_ptr<TupleIterator> FileSystemManager::GetBwdKeyIterator(const FileId& file) const
{
    return Read(TupleRange::MakeSingleton(m_paths->MakeBwdKey(file)));
}

// ---- creation ------------------------------------------------------------------------------------------------

EntryKey FileSystemManager::Create(const CreateEntryParams& params)
{
    if (params.type == FsEntry::DataStream)
        VELOR_THROW(VolmarkVersionException("DataStream type is not available in volmark version <= 7"));
    if (params.type != FsEntry::File && params.type != FsEntry::Dir && params.type != FsEntry::Link)
        return EntryKey();
    ProfileScope scope = NamespaceProfileScope("FileSystemMetadata::Create", params.type);
    const FileId parent = params.parent.ToFileId();
    EntryKey entry;
    entry.fileId = params.presetId ? *params.presetId : Generator().Generate(FileIdEntry(parent, params.name));
    entry.linkId = LinkId(entry.fileId);
    entry.type = params.type;
    if (m_crypto)
        entry.key = m_crypto->GenerateCryptoKey();

    const Tuple bwdKey = m_paths->MakeBwdKey(entry.fileId);
    // The store, not the batch: an id that already names an entry would give it a second one.
    if (Read(TupleRange::MakeSingleton(bwdKey))->IsValid())
    {
        LOG_ERROR(DefaultLogger(), "File with the same id already exists: ", entry.fileId);
        VELOR_THROW(InvalidStateException("Duplicating id: "), entry.fileId);
    }
    auto batch = m_store->CreateWriteBatch();
    batch->Put(m_paths->MakeFwdKey(parent, params.name), m_paths->MakeFwdValue(parent, params.name, entry));
    batch->Put(bwdKey, m_paths->MakeBwdValue(entry, parent, params.name, {}));
    if (params.type == FsEntry::Link)
        batch->Put(m_paths->MakeLinkKey(entry.fileId, parent),
                   m_paths->MakeLinkValue(entry, params.linkTarget.value_or(std::string())));
    m_store->Commit(batch);
    return entry;
}

EntryKey FileSystemManager::CreateFromTemplate(const FileMetadataTemplate&, const FileId&)
{
    VELOR_THROW(VolmarkVersionException("This method should only be used with the latest volmark version."));
}

EntryKey FileSystemManager::CreateHardLink(const CreateHardLinkParams&)
{
    VELOR_THROW(HardLinksNotSupportedException("Hard links are not supported on this volmark version."));
}

// ---- deletion and moves --------------------------------------------------------------------------------------

void FileSystemManager::AddDeleteEntry(TupleWriteBatch* batch, const FileId& file, FsEntry::Type type) const
{
    auto bwd = GetBwdKeyIterator(file);
    if (!bwd->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    EntryKey entry;
    FileId parent;
    std::string name;
    std::vector<Uuid> sharedTo;
    m_paths->ParseBwdKeyValue(bwd->GetKey(), bwd->GetValue(), &entry, &parent, &name, &sharedTo);
    batch->Delete(m_paths->MakeFwdKey(parent, name));
    batch->Delete(Tuple(bwd->GetKey()));
    if (type == FsEntry::Link)
        batch->Delete(m_paths->MakeLinkKey(file, parent));
}

void FileSystemManager::DeleteEntry(const LinkId& link, const FileId&, FsEntry::Type type)
{
    ProfileScope scope = NamespaceProfileScope("V3::FileSystemManager::DeleteEntry");
    auto batch = m_store->CreateWriteBatch();
    AddDeleteEntry(batch.get(), link.ToFileId(), type);
    m_store->Commit(batch);
}

void FileSystemManager::MoveEntry(const MoveEntryParams& params)
{
    ProfileScope scope = NamespaceProfileScope("V3::FileSystemManager::MoveEntry");
    const FileId file = params.moved.fileId;
    const FileId srcParent = params.srcParent.ToFileId();
    const FileId dstParent = params.dstParent.ToFileId();
    const std::string oldName = params.srcPath.filename().string();
    const std::string newName = params.dstPath.filename().string();

    // Everything is read and checked before anything is deleted: a move that fails leaves both entries.
    auto bwd = GetBwdKeyIterator(file);
    if (!bwd->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    std::vector<Uuid> sharedTo;
    m_paths->BwdGetSharedTo(bwd->GetValue(), &sharedTo);
    const Tuple bwdKey(bwd->GetKey());
    EntryKey entry;
    entry.fileId = file;
    entry.linkId = LinkId(file);
    entry.type = params.moved.type;
    if (m_crypto)
        entry.key = m_crypto->GetAccessData(LinkId(file)).fwdKey;
    std::string target;
    if (params.moved.type == FsEntry::Link)
        ReadLinkPath(file, &target);

    auto batch = m_store->CreateWriteBatch();
    // A replaced entry that is the moved one (a rename in case only) stays.
    if (!params.replaced.fileId.IsNil() && params.replaced.fileId != file)
        AddDeleteEntry(batch.get(), params.replaced.fileId, params.replaced.type);
    batch->Delete(m_paths->MakeFwdKey(srcParent, oldName));
    batch->Put(m_paths->MakeFwdKey(dstParent, newName), m_paths->MakeFwdValue(dstParent, newName, entry));
    batch->Put(bwdKey, m_paths->MakeBwdValue(entry, dstParent, newName, sharedTo));
    if (params.moved.type == FsEntry::Link)
    {
        const Tuple linkKey = m_paths->MakeLinkKey(file, dstParent);
        batch->Delete(linkKey);
        batch->Put(linkKey, m_paths->MakeLinkValue(entry, target));
    }
    m_store->Commit(batch);
}

// ---- lookups -------------------------------------------------------------------------------------------------

bool FileSystemManager::TryGetEntryInfo(const FileId& link, const FsEntryHints&, FileId* parent,
                                        std::string* name) const
{
    auto bwd = GetBwdKeyIterator(link);
    if (!bwd->IsValid())
        return false;
    EntryKey entry;
    FileId foundParent;
    std::string foundName;
    m_paths->ParseBwdKeyValue(bwd->GetKey(), bwd->GetValue(), &entry, &foundParent, &foundName, nullptr);
    if (parent)
        *parent = foundParent;
    if (name)
        *name = std::move(foundName);
    return true;
}

bool FileSystemManager::TryGetEntryInfoByName(const LinkId& parent, const std::string& name, std::string* storedName,
                                              LinkId* link, FileId* file, FsEntry::Type* type,
                                              std::vector<FsEntry::Attrib>*) const
{
    const std::string lower = ToLower(name);
    bool found = false;
    for (auto it = Read(m_paths->GetFwdKeyRange(parent.ToFileId(), name)); it->IsValid(); it->MoveNext())
    {
        FileId parentId;
        std::string decrypted;
        EntryKey entry;
        m_paths->ParseFwdKeyValue(it->GetKey(), it->GetValue(), &parentId, &decrypted, &entry);
        if (ToLower(decrypted) != lower)
            continue;
        if (file)
            *file = entry.fileId;
        if (link)
            *link = entry.linkId;
        if (type)
            *type = entry.type;
        if (storedName)
            *storedName = std::move(decrypted);
        found = true;
    }
    return found;
}

bool FileSystemManager::ReadLinkPath(const FileId& file, std::string* target) const
{
    auto it = Read(TupleRange::MakeSingleton(m_paths->MakeLinkKey(file, OptionalParentId())));
    if (!it->IsValid())
        return false;
    EntryKey entry;
    OptionalParentId parent;
    m_paths->ParseLinkKeyValue(it->GetKey(), it->GetValue(), &entry, &parent, target);
    return true;
}

bool FileSystemManager::GetLinkPath(const FileId& link, boost::filesystem::path* target) const
{
    std::string text;
    if (!ReadLinkPath(link, &text))
        return false;
    if (target)
        *target = text;
    return true;
}

FileSystemManager::QueryDirResult FileSystemManager::QueryDir(const LinkId& dir)
{
    ProfileScope scope = NamespaceProfileScope("V3::FileSystemManager::QueryDir");
    QueryDirResult result;
    for (auto it = Read(m_paths->GetFwdKeyRange(dir.ToFileId())); it->IsValid(); it->MoveNext())
    {
        QueryDirItem item;
        FileId parent;
        EntryKey entry;
        try
        {
            m_paths->ParseFwdKeyValue(it->GetKey(), it->GetValue(), &parent, &item.name, &entry);
        }
        catch (const AuthorizationException&)
        {
            continue;
        }
        item.linkId = entry.linkId;
        item.fileId = entry.fileId;
        item.type = entry.type;
        result.push_back(std::move(item));
    }
    return result;
}

bool FileSystemManager::FillMetadataAndAttributes(const QueryDirItem& item, FsEntry* entry) const
{
    *entry = FsEntry();
    entry->linkId = item.linkId;
    entry->id = item.fileId;
    entry->name = item.name;
    entry->type = item.type;
    entry->snapshotId = m_snapshotId;
    if (!m_fileSystem)
        return true;
    try
    {
        if (!m_fileSystem->FillMetadata(entry))
            return false;
        m_fileSystem->FillOsAttributes(entry);
    }
    catch (const InvalidKeyException&)
    {
        return false;
    }
    return true;
}

ReadDirResult FileSystemManager::QueryDirBulk(const LinkId& dir, Tuple, MaxKeys)
{
    const QueryDirResult items = QueryDir(dir);
    ReadDirResult result;
    result.entries.reserve(items.size());
    for (const QueryDirItem& item : items)
    {
        FsEntry entry;
        if (FillMetadataAndAttributes(item, &entry))
            result.entries.push_back(std::move(entry));
    }
    return result;
}

PreloadDirEntriesResult FileSystemManager::ReadDirForPinning(const FileId& dir, uint32_t number)
{
    if (!m_dirReader)
        VELOR_THROW(InvalidStateException("The namespace manager has no directory reader."));
    return m_dirReader->ReadDirForPinning(dir, number);
}

FileId FileSystemManager::GetParentId(const FileId& link) const
{
    if (FsUtils::IsRootId(link))
        return FsConstants::GetRootId();
    auto bwd = GetBwdKeyIterator(link);
    if (!bwd->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    return m_paths->GetParentIdFromBwdValue(bwd->GetValue());
}

std::vector<LinkId> FileSystemManager::GetLinkIds(const FileId& file) const
{
    return {LinkId(file)};
}

bool FileSystemManager::TryGetLinkedFileId(const LinkId& link, FileId* file) const
{
    *file = link.ToFileId();
    return true;
}

uint64_t FileSystemManager::GetNumLinkIds(const FileId&) const
{
    return 1;
}

// ---- shares and access ---------------------------------------------------------------------------------------

bool FileSystemManager::GetSharedTo(const FileId& entry, std::vector<boost::uuids::uuid>* principals) const
{
    if (FsUtils::IsRootId(entry))
        return false;
    auto bwd = GetBwdKeyIterator(entry);
    if (!bwd->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    std::vector<Uuid> list;
    m_paths->BwdGetSharedTo(bwd->GetValue(), &list);
    const bool shared = !list.empty();
    if (principals)
        *principals = std::move(list);
    return shared;
}

void FileSystemManager::GetFwdKeyValue(const TupleIterator& bwd, Tuple* key, Tuple* value) const
{
    EntryKey entry;
    FileId parent;
    std::string name;
    m_paths->ParseBwdKeyValue(bwd.GetKey(), bwd.GetValue(), &entry, &parent, &name, nullptr);
    std::string storedName;
    if (!TryGetEntryInfoByName(LinkId(parent), name, &storedName, &entry.linkId, &entry.fileId, &entry.type, nullptr))
        VELOR_THROW(InternalErrorException("Missing FWD key for shared entry"), entry.fileId);
    *key = m_paths->MakeFwdKey(parent, name);
    *value = m_paths->MakeFwdValue(parent, storedName, entry);
}

void FileSystemManager::ChangeShare(const FileId& entry, const boost::uuids::uuid& principal, bool grant)
{
    if (FsUtils::IsRootId(entry))
        return;
    auto bwd = GetBwdKeyIterator(entry);
    if (!bwd->IsValid())
    {
        if (grant)
            VELOR_THROW(InvalidKeyException("Invalid key."));
        return;
    }
    std::vector<Uuid> list;
    m_paths->BwdGetSharedTo(bwd->GetValue(), &list);
    const auto found = std::find(list.begin(), list.end(), principal);
    if (grant == (found != list.end()))
        return;
    if (grant)
        list.push_back(principal);
    else
        list.erase(found);
    const Tuple bwdValue = m_paths->BwdSetSharedTo(bwd->GetValue(), list);
    Tuple fwdKey, fwdValue;
    GetFwdKeyValue(*bwd, &fwdKey, &fwdValue);
    auto batch = m_store->CreateWriteBatch();
    batch->Put(fwdKey, fwdValue);
    batch->Put(Tuple(bwd->GetKey()), bwdValue);
    m_store->Commit(batch);
}

void FileSystemManager::ShareGranted(const FileId& entry, const boost::uuids::uuid& principal)
{
    ChangeShare(entry, principal, true);
}

void FileSystemManager::ShareRevoked(const FileId& entry, const boost::uuids::uuid& principal, bool)
{
    ChangeShare(entry, principal, false);
}

void FileSystemManager::ResetShares(const std::vector<ShareAccess>& shares)
{
    if (!m_crypto)
        VELOR_THROW(InvalidStateException("The namespace manager has no crypto context."));
    m_crypto->ResetShares(shares);
}

ShareAccess::Access FileSystemManager::GetAccessData(const LinkId& link) const
{
    if (!m_crypto)
        VELOR_THROW(InvalidStateException("The namespace manager has no crypto context."));
    return m_crypto->GetAccessData(link);
}

bool FileSystemManager::HasAccessToParent(const FileId& link) const
{
    // The name and key of the backward record are under the parent's key: reading them shows access.
    try
    {
        FileId parent;
        std::string name;
        return TryGetEntryInfo(link, FsEntryHints(), &parent, &name);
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

// ---- notifications -------------------------------------------------------------------------------------------

TupleRange FileSystemManager::GetStatsKeyRange()
{
    return KeySpaceRange(StatsKvHelperBase::KeySpace);
}

TupleRange FileSystemManager::GetConfigKeyRange()
{
    return KeySpaceRange(1);
}

TupleRange FileSystemManager::GetAttrKeyRange()
{
    return KeySpaceRange(132);
}

TupleRange FileSystemManager::GetMetaKeyRange()
{
    return KeySpaceRange(131);
}

MetaStoreNotificationFilter FileSystemManager::GetNotificationFilter() const
{
    // Only key ranges: the filter may be called after the manager is gone.
    std::vector<MetaStoreNotificationFilter> filters{MakeNotificationFilter(GetStatsKeyRange()),
                                                     MakeNotificationFilter(GetConfigKeyRange()),
                                                     MakeNotificationFilter(GetAttrKeyRange()),
                                                     MakeNotificationFilter(GetMetaKeyRange()),
                                                     MakeNotificationFilter(PathKvHelper::GetFwdKeyRange()),
                                                     MakeNotificationFilter(PathKvHelper::GetBwdKeyRange())};
    return [filters = std::move(filters)](const ConstTuple& key)
    {
        // A key that cannot be compared is no key of these ranges.
        try
        {
            for (const auto& filter : filters)
                if (filter(key))
                    return true;
        }
        catch (const std::exception&)
        {
        }
        return false;
    };
}

std::unique_ptr<FsNotification> FileSystemManager::MatchPathMovedNotification(MetaStoreRemoteUpdates* updates) const
{
    if (updates->size() < 3)
        return nullptr;
    const auto moved = std::find_if(updates->begin(), updates->end(),
                                    [](const auto& u) {
                                        return IsPut(*u) && PathKvHelper::IsBwdKey(u->key) && HasContent(u->oldValue) &&
                                               HasContent(u->value);
                                    });
    if (moved == updates->end())
        return nullptr;
    FileId file;
    PathKvHelper::ParseBwdKey((*moved)->key, &file);
    auto notification = std::make_unique<PathMovedNotification>(LinkId(file));
    notification->newParent = LinkId(PathKvHelper::GetParentIdFromBwdValue(*(*moved)->value));
    notification->oldParent = LinkId(PathKvHelper::GetParentIdFromBwdValue(*(*moved)->oldValue));
    updates->erase(moved);

    for (auto it = updates->begin(); it != updates->end();)
    {
        const MetaStoreRemoteUpdate& u = **it;
        bool consumed = false;
        if (PathKvHelper::IsFwdKey(u.key))
        {
            const std::optional<Tuple>& value = IsPut(u) ? u.value : u.oldValue;
            FileId child;
            if (HasContent(value))
                PathKvHelper::ParseFwdValueEncrypted(*value, &child);
            if (HasContent(value) && child == file)
            {
                consumed = true;
                if (!IsPut(u))
                {
                    FileId parent;
                    EntryKey entry;
                    try
                    {
                        m_paths->ParseFwdKeyValue(u.key, *value, &parent, &notification->oldName, &entry);
                        notification->entryType = entry.type;
                    }
                    catch (const CryptoException&)
                    {
                    }
                    catch (const AuthorizationException&)
                    {
                    }
                }
            }
        }
        it = consumed ? updates->erase(it) : std::next(it);
    }
    return notification;
}

std::unique_ptr<FsNotification> FileSystemManager::MatchFileIdDeleted(MetaStoreRemoteUpdates* updates) const
{
    const auto deleted = std::find_if(updates->begin(), updates->end(),
                                      [](const auto& u) { return !IsPut(*u) && PathKvHelper::IsBwdKey(u->key); });
    if (deleted == updates->end())
        return nullptr;
    FileId file;
    PathKvHelper::ParseBwdKey((*deleted)->key, &file);
    updates->erase(deleted);
    if (file.IsNil())
        return nullptr;
    return std::make_unique<FileIdDeletedNotification>(file);
}

std::unique_ptr<FsNotification> FileSystemManager::GetPathNotificationData(const MetaStoreRemoteUpdate& update,
                                                                           const std::optional<Tuple>& value) const
{
    if (!HasContent(value))
        return nullptr;
    FileId parent;
    EntryKey entry;
    if (IsPut(update))
    {
        std::string name;
        m_paths->ParseFwdKeyValue(update.key, *value, &parent, &name, &entry);
        return std::make_unique<PathChangedNotification>(entry.linkId, entry.type);
    }
    // What the record tells without a key first: the notification is delivered even when the name stays
    // unreadable.
    auto notification = std::make_unique<PathDelNotification>();
    FileId child;
    FsEntry::Type type = FsEntry::None;
    PathKvHelper::ParseFwdKey(update.key, &parent, nullptr);
    PathKvHelper::ParseFwdValue(*value, nullptr, nullptr, &child, &type);
    notification->parent = LinkId(parent);
    notification->link = LinkId(child);
    notification->entryType = type;
    try
    {
        m_paths->ParseFwdKeyValue(update.key, *value, &parent, &notification->name, &entry);
    }
    catch (const CryptoException&)
    {
    }
    catch (const AuthorizationException&)
    {
    }
    catch (const InvalidKeyException&)
    {
    }
    return notification;
}

std::unique_ptr<FsNotification> FileSystemManager::MakeStatsChangeNotification(const ConstTuple& key,
                                                                               const std::optional<Tuple>& value) const
{
    const auto number = [&]
    {
        unsigned long long n = 0;
        if (HasContent(value))
            m_basicKv->ParseValue(*value, &n);
        return uint64_t(n);
    };
    if (StatsKvHelperBase::IsFsSizeKey(key))
        return std::make_unique<DataSizeChangedNotification>(number());
    if (StatsKvHelperBase::IsFsEntriesKey(key))
        return std::make_unique<EntriesNumberChangedNotification>(number());
    if (StatsKvHelperBase::IsUsedStorageKey(key))
        return std::make_unique<UsedStorageChangedNotification>(number());
    return nullptr;
}

FsNotifications FileSystemManager::OnRemoteUpdates(MetaStoreRemoteUpdates&& updates, std::set<FileId>*)
{
    FsNotifications result;
    if (auto moved = MatchPathMovedNotification(&updates))
        result.push_back(std::move(moved));
    if (auto deleted = MatchFileIdDeleted(&updates))
        result.push_back(std::move(deleted));
    const MetaStoreNotificationFilter stats = MakeNotificationFilter(GetStatsKeyRange());
    for (const auto& update : updates)
    {
        const std::optional<Tuple>& value = IsPut(*update) ? update->value : update->oldValue;
        std::unique_ptr<FsNotification> notification;
        try
        {
            if (stats(update->key))
                notification = MakeStatsChangeNotification(update->key, value);
            else if (PathKvHelper::IsFwdKey(update->key))
                notification = GetPathNotificationData(*update, value);
            else if (m_fileMetadata->IsGlobalMetadataKey(update->key) && IsPut(*update))
                notification = std::make_unique<MetadataNotification>(m_fileMetadata->ParseINodeId(update->key));
        }
        catch (const AuthorizationException&)
        {
        }
        catch (const CryptoException&)
        {
        }
        catch (const std::exception& e)
        {
            LOG_DEBUG(DefaultLogger(), e.what());
        }
        if (notification)
            result.push_back(std::move(notification));
    }
    return result;
}
} // namespace V3
