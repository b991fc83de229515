#include "Metadata/FileSystemManagerCommon.h"

#include "Actors/ExecuteGuarded.h"
#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "Crypto/CryptoException.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "MetaStore/MetaStoreBase.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"
#include "Metadata/FileIdGeneratorBase.h"
#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"
#include "Metadata/VersionFileIdGenerator.h"

namespace
{
const Logger& DefaultLogger()
{
    static const Logger logger("");
    return logger;
}

// An iterator over nothing: never valid, and reading it is a state error.
class NullIterator : public TupleIterator
{
public:
    bool IsValid() const override { return false; }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { Fail(); }
    ConstTuple GetValue() const override { Fail(); }
    void MoveFirst() override {}
    void MoveNext() override {}

private:
    [[noreturn]] static void Fail()
    {
        VELOR_THROW(InvalidStateException("The current state is not valid for this operation."));
    }
};

bool SameBytes(const MemRange& a, const MemRange& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}
} // namespace

FileSystemManagerCommon::FileSystemManagerCommon(FileSystemManagerParams&& params)
    : m_version(params.version), m_nodeId(params.nodeId), m_snapshotId(params.snapshotId), m_store(params.store),
      m_metaStore(params.metaStore), m_basicKv(std::make_unique<BasicTypesKvHelper>()), m_crypto(params.crypto),
      m_dirReader(std::move(params.dirReader)), m_nodeKv(params.nodeKv), m_attrKv(params.attrKv)
{
    if (!m_store || !m_crypto || !m_nodeKv)
        VELOR_THROW(InvalidArgumentException("The namespace manager needs a key store, a crypto context and codecs"));
}

FileSystemManagerCommon::~FileSystemManagerCommon() = default;

// ---- start and stop ----------------------------------------------------------------------------------------

void FileSystemManagerCommon::Start(FileIdGeneratorBase* generator)
{
    if (!generator)
    {
        m_ownGenerator = std::make_unique<VersionFileIdGenerator>(m_store, m_nodeId);
        generator = m_ownGenerator.get();
    }
    m_generator = generator;
    m_generator->Open();
}

void FileSystemManagerCommon::Stop()
{
    if (m_generator)
        m_generator->Close();
    m_generator = nullptr;
    m_ownGenerator.reset();
}

FileIdGeneratorBase& FileSystemManagerCommon::Generator() const
{
    if (!m_generator)
        VELOR_THROW(InvalidStateException("The namespace manager is not started."));
    return *m_generator;
}

// ---- shared steps ------------------------------------------------------------------------------------------

std::unique_ptr<TupleIterator> FileSystemManagerCommon::Read(const TupleRange& range) const
{
    auto it = m_store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    it->MoveFirst();
    return it;
}

void FileSystemManagerCommon::AddDeleteRange(TupleWriteBatch* batch, const TupleRange& range) const
{
    // A range deletion of the metadata store only drops what its cache knows of the range; the records
    // themselves go one by one.
    for (auto it = Read(range); it->IsValid(); it->MoveNext())
        batch->Delete(it->GetKey());
    batch->DeleteRange(range);
}

MutableBuffer FileSystemManagerCommon::MakeHmac(const LinkId& parent, const std::string& name) const
{
    return m_crypto->GetHmac(name, m_crypto->GetFwdCryptoKey(parent));
}

Tuple FileSystemManagerCommon::GetPathKey(const LinkId& parent, const std::string& name, MutableBuffer* hmac) const
{
    MutableBuffer computed = MakeHmac(parent, name);
    Tuple key = NodeKvHelper::FwdBase::MakeKey(parent, computed.ToMemRange());
    if (hmac)
        *hmac = std::move(computed);
    return key;
}

SecureString FileSystemManagerCommon::GetAccessCryptoKey(const LinkId& link) const
{
    return m_crypto->GetFwdCryptoKey(link);
}

std::unique_ptr<TupleIterator> FileSystemManagerCommon::GetPathKeyIter(const FileId& link) const
{
    FileId parent;
    std::string name;
    if (!TryGetEntryInfo(link, FsEntryHints(), &parent, &name))
        return std::make_unique<NullIterator>();
    return Read(TupleRange::MakeSingleton(GetPathKey(LinkId(parent), name, nullptr)));
}

MutableBuffer FileSystemManagerCommon::ReencryptTargetPath(const SecureString& key, const std::string& oldIv,
                                                           const std::string& newIv, const MemRange& encrypted) const
{
    if (encrypted.Size() == 0)
        return MutableBuffer();
    const std::string plain = m_crypto->Decrypt(encrypted, AESCryptoKey(key, oldIv));
    const AESValue again = m_crypto->Encrypt(plain, AESCryptoKey(key, newIv));
    return MutableBuffer(again.ToMemRange());
}

// ---- lookups -----------------------------------------------------------------------------------------------

bool FileSystemManagerCommon::TryGetEntryInfoByName(const LinkId& parent, const std::string& name,
                                                    std::string* storedName, LinkId* link, FileId* file,
                                                    FsEntry::Type* type, std::vector<FsEntry::Attrib>* attributes) const
{
    const SecureString fwdKey = m_crypto->GetFwdCryptoKey(parent);
    const MutableBuffer hmac = m_crypto->GetHmac(name, fwdKey);
    MutableBuffer encName;
    LinkId found;
    NodeKvHelper::FwdBase::ParseValueParamsBase params(&encName, &found, file, type, nullptr, nullptr);
    // The parsed name points into the fetched value, which the manager keeps until the next fetch.
    std::vector<FsEntry::Attrib> fetched;
    if (!TryFetchEntryInfo(NodeKvHelper::FwdBase::MakeKeyRange(parent, hmac.ToMemRange()), &params,
                           attributes ? &fetched : nullptr))
        return false;
    if (link)
        *link = found;
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    const std::string plain =
        m_crypto->Decrypt(encName.ToMemRange(), AESCryptoKey(GetEntryNameCryptoKey(found, parent, FsEntryHints()), iv));
    // The key holds the HMAC of the asked name's lower-cased form, and the HMAC is taken over the lower-cased
    // name: the decrypted name hashes to the key exactly when it lower-cases to the asked name, so that
    // comparison is the HMAC check without computing a second HMAC.
    if (ToLower(plain) != ToLower(name))
        VELOR_THROW(CryptoException("HMAC mismatch."));
    *storedName = plain;
    if (attributes)
        for (auto& attribute : fetched)
            attributes->push_back(std::move(attribute));
    return true;
}

bool FileSystemManagerCommon::TryFetchEntryInfo(TupleRange&& range, NodeKvHelper::FwdBase::ParseValueParamsBase* params,
                                                std::vector<FsEntry::Attrib>* attributes) const
{
    if (!m_metaStore)
        VELOR_THROW(InvalidStateException("The namespace manager has no metadata store."));
    const Tuple args = Tuple::Make(range.Begin(), range.End(), uint32_t(m_snapshotId), uint8_t(attributes ? 1 : 0));
    MetaStoreProcResult result = m_metaStore->InvokeProc(ProcParams(
        "GetEntryInfo", args, Tuple(), ProcParams::UNLIMITED_SIZE, ProcParams::UNLIMITED_KEYS, std::nullopt));
    if (result.result.IsEmpty())
        return false;
    // Buffer outputs point into the value: it stays with the manager until the next fetch.
    m_fetched = Tuple(result.result.Get(0).AsTuple());
    const Tuple& kept = m_fetched;
    m_nodeKv->Fwd().ParseValueCommon(kept, params);
    if (attributes && !result.data.empty() && m_attrKv)
    {
        const LinkId link = m_nodeKv->Fwd().ParseLinkId(kept);
        auto& data = result.data.front().data;
        for (data->MoveFirst(); data->IsValid(); data->MoveNext())
        {
            FsEntryAttribute attribute;
            MutableBuffer value;
            m_attrKv->ParseAttributeKeyValue(data->GetKey(), data->GetValue(), link, &attribute, &value);
            attributes->emplace_back(attribute.name, std::move(value));
        }
    }
    return true;
}

bool FileSystemManagerCommon::TryGetEntryInfo(const FileId& link, const FsEntryHints& hints, FileId* parent,
                                              std::string* name) const
{
    auto it = Read(NodeKvHelper::BwdBase::MakeKeyRange(LinkId(link)));
    if (!it->IsValid())
        return false;
    LinkId parentLink;
    LinkId child;
    MutableBuffer prefix;
    NodeKvHelper::BwdBase::ParseKey(it->GetKey(), &parentLink, &child, &prefix);
    *parent = parentLink.ToFileId();
    const MutableBuffer encName = NodeKvHelper::BwdBase::ParseEncryptedEntryName(it->GetValue());
    *name = m_crypto->Decrypt(encName.ToMemRange(), AESCryptoKey(GetEntryNameCryptoKey(child, parentLink, hints),
                                                                 NodeKvHelper::Hmac::PrefixToIv(prefix.ToMemRange())));
    return true;
}

void FileSystemManagerCommon::GetFsEntryInfo(const ConstTuple& key, const ConstTuple& value, FsEntry::Type* type,
                                             LinkId* parent, std::string* name, LinkId* link) const
{
    LinkId parentLink;
    MutableBuffer hmac;
    NodeKvHelper::FwdBase::ParseKey(key, &parentLink, &hmac);
    *parent = parentLink;
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    MutableBuffer encName;
    LinkId found;
    NodeKvHelper::FwdBase::ParseValueParamsBase params(&encName, &found, nullptr, type, nullptr, nullptr);
    m_nodeKv->Fwd().ParseValueCommon(value, &params);
    if (link)
        *link = found;
    const SecureString fwdKey = m_crypto->GetFwdCryptoKey(parentLink);
    *name = m_crypto->Decrypt(encName.ToMemRange(),
                              AESCryptoKey(GetEntryNameCryptoKey(found, parentLink, FsEntryHints()), iv));
    if (!SameBytes(m_crypto->GetHmac(*name, fwdKey).ToMemRange(), hmac.ToMemRange()))
        VELOR_THROW(CryptoException("HMAC mismatch."));
}

FileId FileSystemManagerCommon::GetParentId(const FileId& link) const
{
    auto it = Read(NodeKvHelper::BwdBase::MakeKeyRange(LinkId(link)));
    if (!it->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    return NodeKvHelper::BwdBase::ParseParentLinkId(it->GetKey()).ToFileId();
}

bool FileSystemManagerCommon::TryGetLinkedFileId(const LinkId& link, FileId* file) const
{
    *file = link.ToFileId();
    return true;
}

bool FileSystemManagerCommon::HasAccessToParent(const FileId& link) const
{
    return ExecuteSafe([&] { return !m_crypto->GetFwdCryptoKey(LinkId(GetParentId(link))).empty(); });
}

bool FileSystemManagerCommon::GetLinkPath(const FileId& link, boost::filesystem::path* target) const
{
    FileId parent;
    std::string name;
    if (!TryGetEntryInfo(link, FsEntryHints(), &parent, &name))
        return false;
    const MutableBuffer hmac = MakeHmac(LinkId(parent), name);
    auto it = Read(NodeKvHelper::FwdBase::MakeKeyRange(LinkId(parent), hmac.ToMemRange()));
    if (!it->IsValid())
        return false;
    MutableBuffer encTarget;
    NodeKvHelper::FwdBase::ParseValueParamsBase params(nullptr, nullptr, nullptr, nullptr, &encTarget, nullptr);
    m_nodeKv->Fwd().ParseValueCommon(it->GetValue(), &params);
    std::string text;
    if (encTarget.Size() > 0)
        text = m_crypto->Decrypt(encTarget.ToMemRange(), AESCryptoKey(GetLinkPathCryptoKey(link, parent),
                                                                      NodeKvHelper::Hmac::ToIv(hmac.ToMemRange())));
    *target = boost::filesystem::path(text);
    return true;
}

FileSystemManagerBase::QueryDirResult FileSystemManagerCommon::QueryDir(const LinkId& dir)
{
    static Profiler* const profiler =
        Singleton<ProfileManager>::Instance().Get<Profiler>("FileSystemManagerCommon::QueryDir");
    ProfileScope scope(ProfileManager::enabled.load(std::memory_order_relaxed) ? profiler : nullptr);
    QueryDirResult result;
    for (auto it = Read(NodeKvHelper::FwdBase::MakeKeyRange(dir)); it->IsValid(); it->MoveNext())
    {
        MutableBuffer hmac;
        NodeKvHelper::FwdBase::ParseKey(it->GetKey(), nullptr, &hmac);
        MutableBuffer encName;
        QueryDirItem item;
        NodeKvHelper::FwdBase::ParseValueParamsBase params(&encName, &item.linkId, &item.fileId, &item.type, nullptr,
                                                           nullptr);
        const ConstTuple value = it->GetValue();
        m_nodeKv->Fwd().ParseValueCommon(value, &params);
        item.name = m_crypto->Decrypt(encName.ToMemRange(),
                                      AESCryptoKey(GetEntryNameCryptoKey(item.linkId, dir, FsEntryHints()),
                                                   NodeKvHelper::Hmac::ToIv(hmac.ToMemRange())));
        result.push_back(std::move(item));
    }
    return result;
}

ReadDirResult FileSystemManagerCommon::QueryDirBulk(const LinkId& dir, Tuple cursor, MaxKeys maxKeys)
{
    if (!m_dirReader)
        VELOR_THROW(InvalidStateException("The namespace manager has no directory reader."));
    return m_dirReader->ReadDir(dir, std::move(cursor), maxKeys);
}

PreloadDirEntriesResult FileSystemManagerCommon::ReadDirForPinning(const FileId& dir, uint32_t number)
{
    if (!m_dirReader)
        VELOR_THROW(InvalidStateException("The namespace manager has no directory reader."));
    return m_dirReader->ReadDirForPinning(dir, number);
}

// ---- writes ------------------------------------------------------------------------------------------------

EntryKey FileSystemManagerCommon::Create(const CreateEntryParams& params)
{
    return CreateEntryCommon(params);
}

EntryKey FileSystemManagerCommon::CreateFromTemplate(const FileMetadataTemplate&, const FileId&)
{
    VELOR_THROW(VolmarkVersionException("This method should only be used with the latest volmark version."));
}

void FileSystemManagerCommon::OnEntryUnlinked(TupleWriteBatch*, const LinkId&, const FileId&) const {}

void FileSystemManagerCommon::AddDeleteEntry(TupleWriteBatch* batch, const LinkId& link, const FileId& file,
                                             FsEntry::Type type) const
{
    FileId parent;
    std::string name;
    if (!TryGetEntryInfo(link.ToFileId(), FsEntryHints(), &parent, &name))
        VELOR_THROW(InvalidKeyException("Invalid key."));
    batch->Delete(GetPathKey(LinkId(parent), name, nullptr));
    OnEntryUnlinked(batch, link, file);
    if (type == FsEntry::Dir)
        AddDeleteRange(batch, TupleRange::MakeEntireRange(NodeKvHelper::FwdBase::MakeKey(link)));
}

void FileSystemManagerCommon::DeleteEntryImpl(const LinkId& link, const FileId& file, FsEntry::Type type)
{
    auto batch = m_store->CreateWriteBatch();
    AddDeleteEntry(batch.get(), link, file, type);
    m_store->Commit(batch);
}

void FileSystemManagerCommon::DeleteEntry(const LinkId& link, const FileId& file, FsEntry::Type type)
{
    DeleteEntryImpl(link, file, type);
}

// ---- shares ------------------------------------------------------------------------------------------------

bool FileSystemManagerCommon::GetSharedTo(const FileId& entry, std::vector<boost::uuids::uuid>*) const
{
    if (FsUtils::IsRootId(entry))
        return false;
    auto it = GetPathKeyIter(entry);
    if (!it->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    return m_nodeKv->Fwd().ParseShared(it->GetValue());
}

void FileSystemManagerCommon::ShareGranted(const FileId& entry, const boost::uuids::uuid&)
{
    if (FsUtils::IsRootId(entry))
        return;
    auto it = GetPathKeyIter(entry);
    if (!it->IsValid() || m_nodeKv->Fwd().ParseShared(it->GetValue()))
        return;
    Tuple value(it->GetValue());
    m_nodeKv->Fwd().SetShared(&value, true);
    auto batch = m_store->CreateWriteBatch();
    batch->Put(it->GetKey(), value);
    m_store->Commit(batch);
}

void FileSystemManagerCommon::ShareRevoked(const FileId& entry, const boost::uuids::uuid&, bool lastShare)
{
    if (FsUtils::IsRootId(entry) || !lastShare)
        return;
    auto it = GetPathKeyIter(entry);
    if (!it->IsValid())
        return;
    Tuple value(it->GetValue());
    m_nodeKv->Fwd().SetShared(&value, false);
    auto batch = m_store->CreateWriteBatch();
    batch->Put(it->GetKey(), value);
    m_store->Commit(batch);
}

void FileSystemManagerCommon::ResetShares(const std::vector<ShareAccess>& shares)
{
    m_crypto->ResetShares(shares);
}

ShareAccess::Access FileSystemManagerCommon::GetAccessData(const LinkId& link) const
{
    return m_crypto->GetAccessData(link);
}

// ---- remote updates ----------------------------------------------------------------------------------------

TupleRange FileSystemManagerCommon::GetStatsKeyRange()
{
    return TupleRange::MakeEntireRange(Tuple::Make(uint8_t(StatsKvHelperBase::KeySpace)));
}

MetaStoreNotificationFilter FileSystemManagerCommon::GetNotificationFilter() const
{
    // Only static key tests: the filter may be called after the manager is gone.
    return [stats = MakeNotificationFilter(GetStatsKeyRange())](const ConstTuple& key)
    {
        return NodeKvHelper::FwdBase::CheckKey(key) || NodeKvHelper::AttrBase::CheckKey(key) ||
               NodeKvHelper::MetaBase::CheckGlobalKey(key) || stats(key);
    };
}

FsNotifications FileSystemManagerCommon::OnRemoteUpdates(MetaStoreRemoteUpdates&& updates,
                                                         std::set<FileId>* inFlightDeletions)
{
    FsNotifications result;
    if (auto moved = MatchPathMovedNotification(&updates))
        result.push_back(std::move(moved));
    for (const auto& update : updates)
    {
        std::unique_ptr<FsNotification> notification;
        try
        {
            notification = MakeMetadataNotification(*update, inFlightDeletions);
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
        if (!notification)
            continue;
        if (notification->type == FsNotificationType::FileIdDeleted)
            OnRemoteEntryDeleted(static_cast<FileIdDeletedNotification&>(*notification).id);
        result.push_back(std::move(notification));
    }
    return result;
}

std::unique_ptr<FsNotification>
FileSystemManagerCommon::MatchPathMovedNotification(MetaStoreRemoteUpdates* updates) const
{
    const auto& fwd = m_nodeKv->Fwd();
    size_t putAt = updates->size();
    for (size_t i = 0; i < updates->size(); ++i)
    {
        const auto& u = *(*updates)[i];
        if (u.operation == KeyStoreOperation::Put && NodeKvHelper::FwdBase::CheckKey(u.key) && u.value)
        {
            putAt = i;
            break;
        }
    }
    if (putAt == updates->size())
        return nullptr;
    const MetaStoreRemoteUpdate& put = *(*updates)[putAt];
    auto moved = std::make_unique<PathMovedNotification>(fwd.ParseLinkId(*put.value));
    moved->newParent = NodeKvHelper::FwdBase::ParseParentLinkId(put.key);

    size_t delAt = updates->size();
    for (size_t i = 0; i < updates->size(); ++i)
    {
        const auto& u = *(*updates)[i];
        if (u.operation == KeyStoreOperation::Delete && NodeKvHelper::FwdBase::CheckKey(u.key) && u.oldValue &&
            !u.oldValue->IsEmpty() && fwd.ParseLinkId(*u.oldValue) == moved->link)
        {
            delAt = i;
            break;
        }
    }
    if (delAt == updates->size())
        return nullptr;
    const MetaStoreRemoteUpdate& del = *(*updates)[delAt];
    try
    {
        GetFsEntryInfo(del.key, *del.oldValue, &moved->entryType, &moved->oldParent, &moved->oldName, nullptr);
    }
    catch (const CryptoException&)
    {
    }
    catch (const AuthorizationException&)
    {
    }
    const bool shareChange = IsShareChangeUpdate(*put.value, *del.oldValue);
    updates->erase(updates->begin() + std::max(putAt, delAt));
    updates->erase(updates->begin() + std::min(putAt, delAt));
    if (shareChange)
        return nullptr;
    return moved;
}

std::unique_ptr<FsNotification> FileSystemManagerCommon::MakeMetadataNotification(const MetaStoreRemoteUpdate& update,
                                                                                  std::set<FileId>* inFlight) const
{
    if (MakeNotificationFilter(GetStatsKeyRange())(update.key))
        return MakeStatsChangeNotification(update);
    if (NodeKvHelper::MetaBase::CheckGlobalKey(update.key))
    {
        if (IsBasePointerUrlOnlyChange(update))
            return nullptr;
        const FileId file = NodeKvHelper::ParseINodeId(update.key);
        if (update.operation == KeyStoreOperation::Delete)
            return std::make_unique<FileIdDeletedNotification>(file);
        return std::make_unique<MetadataNotification>(file);
    }
    if (NodeKvHelper::MetaBase::CheckLocalKey(update.key))
        return nullptr;
    if (NodeKvHelper::FwdBase::CheckKey(update.key))
        return GetPathNotificationData(update, inFlight);
    return nullptr;
}

std::unique_ptr<FsNotification>
FileSystemManagerCommon::MakeStatsChangeNotification(const MetaStoreRemoteUpdate& update) const
{
    const std::optional<Tuple>& value = update.operation == KeyStoreOperation::Put ? update.value : update.oldValue;
    auto number = [&]
    {
        unsigned long long n = 0;
        if (value && !value->IsEmpty())
            m_basicKv->ParseValue(*value, &n);
        return uint64_t(n);
    };
    if (StatsKvHelperBase::IsFsSizeKey(update.key))
        return std::make_unique<DataSizeChangedNotification>(number());
    if (StatsKvHelperBase::IsFsEntriesKey(update.key))
        return std::make_unique<EntriesNumberChangedNotification>(number());
    if (StatsKvHelperBase::IsUsedStorageKey(update.key))
        return std::make_unique<UsedStorageChangedNotification>(number());
    if (StatsKvHelperBase::IsExternalFileSizeKey(update.key))
        return std::make_unique<ExternalFilesSizeChangedNotification>(number());
    if (StatsKvHelperBase::IsExternalFileCountKey(update.key))
        return std::make_unique<ExternalFilesCountChangedNotification>(number());
    return nullptr;
}

bool FileSystemManagerCommon::IsBasePointerUrlOnlyChange(const MetaStoreRemoteUpdate& update) const
{
    if (m_version >= VolmarkV11 || update.operation != KeyStoreOperation::Put || !update.value || !update.oldValue)
        return false;
    const auto before = m_nodeKv->Meta().ParseBasePointerValue(*update.oldValue);
    const auto after = m_nodeKv->Meta().ParseBasePointerValue(*update.value);
    if (std::holds_alternative<ObjectLayout::HttpPointer>(before) &&
        std::holds_alternative<ObjectLayout::HttpPointer>(after))
        return true;
    if (std::holds_alternative<ObjectLayout::SingleObjectPointer>(before) &&
        std::holds_alternative<ObjectLayout::SingleObjectPointer>(after))
    {
        const auto& a = std::get<ObjectLayout::SingleObjectPointer>(before);
        const auto& b = std::get<ObjectLayout::SingleObjectPointer>(after);
        return a.name == b.name && a.dataStoreKeyId == b.dataStoreKeyId;
    }
    return false;
}

std::unique_ptr<FsNotification> FileSystemManagerCommon::GetPathNotificationData(const MetaStoreRemoteUpdate& update,
                                                                                 std::set<FileId>* inFlight) const
{
    const auto& fwd = m_nodeKv->Fwd();
    if (update.operation == KeyStoreOperation::Delete)
    {
        if (!update.oldValue || update.oldValue->IsEmpty())
            return nullptr;
        if (update.oldKeyState && *update.oldKeyState == 1)
            return nullptr;
        if (CheckForDeletedParent(update, inFlight))
        {
            LOG_TRACE(DefaultLogger(), "Skipping ", update.key.ToPrettyString(), " because parent is deleted.");
            return nullptr;
        }
        auto del = std::make_unique<PathDelNotification>();
        ExecuteSafe(
            [&] {
                TryGetDecryptedEntryInfo(update.key, *update.oldValue, &del->entryType, &del->parent, &del->name,
                                         &del->link);
            });
        if (del->link.IsNil())
            del->link = fwd.ParseLinkId(*update.oldValue);
        return del;
    }
    if (!update.value)
        return nullptr;
    if (update.oldValue && !update.oldValue->IsEmpty() && update.oldValue->Compare(*update.value) != 0)
    {
        if (IsShareChangeUpdate(*update.value, *update.oldValue))
            return nullptr;
        auto moved = std::make_unique<PathMovedNotification>(fwd.ParseLinkId(*update.value));
        LinkId parent;
        ExecuteSafe(
            [&] {
                TryGetDecryptedEntryInfo(update.key, *update.oldValue, &moved->entryType, &parent, &moved->oldName,
                                         nullptr);
            });
        moved->newParent = parent;
        moved->oldParent = parent;
        return moved;
    }
    return std::make_unique<PathChangedNotification>(fwd.ParseLinkId(*update.value),
                                                     NodeKvHelper::FwdBase::ParseType(*update.value));
}

bool FileSystemManagerCommon::CheckForDeletedParent(const MetaStoreRemoteUpdate& update,
                                                    std::set<FileId>* inFlight) const
{
    if (!inFlight)
        return false;
    LinkId link;
    FsEntry::Type type = FsEntry::None;
    NodeKvHelper::FwdBase::ParseValueParamsBase params(nullptr, &link, nullptr, &type, nullptr, nullptr);
    m_nodeKv->Fwd().ParseValueCommon(*update.oldValue, &params);
    const LinkId parent = NodeKvHelper::FwdBase::ParseParentLinkId(update.key);
    // The set holds link ids: the key of a child names its parent by link.
    if (type == FsEntry::Dir)
    {
        LOG_TRACE(DefaultLogger(), "Removing in flight deletion for ", link);
        inFlight->erase(link.ToFileId());
    }
    return inFlight->count(parent.ToFileId()) != 0;
}

bool FileSystemManagerCommon::IsShareChangeUpdate(const ConstTuple& value, const ConstTuple& previous) const
{
    MutableBuffer nameA, nameB;
    FileId fileA, fileB;
    bool sharedA = false, sharedB = false;
    NodeKvHelper::FwdBase::ParseValueParamsBase a(&nameA, nullptr, &fileA, nullptr, nullptr, &sharedA);
    NodeKvHelper::FwdBase::ParseValueParamsBase b(&nameB, nullptr, &fileB, nullptr, nullptr, &sharedB);
    m_nodeKv->Fwd().ParseValueCommon(value, &a);
    m_nodeKv->Fwd().ParseValueCommon(previous, &b);
    return fileA == fileB && SameBytes(nameA.ToMemRange(), nameB.ToMemRange()) && sharedA != sharedB;
}

void FileSystemManagerCommon::OnRemoteEntryDeleted(const FileId& file)
{
    auto batch = m_store->CreateWriteBatch();
    for (const LinkId& link : GetLinkIds(file))
        AddDeleteRange(batch.get(), TupleRange::MakeEntireRange(NodeKvHelper::FwdBase::MakeKey(link)));
    AddDeleteRange(batch.get(), m_nodeKv->Range().MetaKeyRange(file));
    m_store->Commit(batch);
}
