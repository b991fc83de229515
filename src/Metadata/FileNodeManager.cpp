#include "Metadata/FileNodeManager.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Time/TimeUnits.h"
#include "DevSupport/EventTracer.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"

namespace
{
// One counter for the call traces of the updates and of PersistLocal, shared by every manager.
using CallTrace = NamedCallTrace<struct FileNodeManagerCallTag>;

Tuple Times(const FileMetadata& metadata)
{
    return Tuple::Make(metadata.size, metadata.creationTime, metadata.updateTime);
}

MetadataRecord* FindRecord(FileNodeManagerExtended::AllMetadataRecords& records, NodeId node)
{
    for (MetadataRecord& record : records.localRecords)
        if (record.nodeId == node)
            return &record;
    return nullptr;
}

void EraseRecord(FileNodeManagerExtended::AllMetadataRecords& records, NodeId node)
{
    auto& local = records.localRecords;
    for (auto it = local.begin(); it != local.end(); ++it)
        if (it->nodeId == node)
        {
            local.erase(it);
            return;
        }
}
} // namespace

FileNodeManager::FileNodeManager(const FileNodeManagerParams& params, std::shared_ptr<TupleKeyStore> keyStore)
    : m_logger(params.logger), m_tracer(params.eventTracer), m_nodeId(params.nodeId), m_snapshotId(params.snapshotId),
      m_fileMetadataKvHelper(params.fileMetadataKvHelper), m_nodeKvHelper(params.nodeKvHelper),
      m_tieringDataBuilder(params.tieringDataBuilder), m_layoutKvHelper(params.layoutKvHelper),
      m_keyStore(std::move(keyStore)), m_cache(params.cacheSize)
{
}

bool FileNodeManager::IsTracing() const
{
    return m_tracer && m_tracer->IsActive();
}

// ---- invalidation watch ----------------------------------------------------------------------------------

FileNodeManager::InvalidationWatch::InvalidationWatch(FileNodeManager& manager, const FileId& fileId)
    : m_manager(manager), m_fileId(fileId)
{
    Watched& watched = m_manager.m_watched[fileId];
    ++watched.operations;
    m_seen = watched.invalidations;
}

FileNodeManager::InvalidationWatch::~InvalidationWatch()
{
    auto found = m_manager.m_watched.find(m_fileId);
    if (found != m_manager.m_watched.end() && --found->second.operations == 0)
        m_manager.m_watched.erase(found);
}

bool FileNodeManager::InvalidationWatch::Valid() const
{
    const auto found = m_manager.m_watched.find(m_fileId);
    return found != m_manager.m_watched.end() && found->second.invalidations == m_seen;
}

void FileNodeManager::CacheUnlessInvalidated(const FileId& fileId, const AllMetadataRecords& records,
                                             const InvalidationWatch& watch)
{
    if (watch.Valid())
        m_cache.Put(fileId, records);
    else
        m_cache.Delete(fileId);
}

// ---- reading ---------------------------------------------------------------------------------------------

std::optional<FileNodeManager::AllMetadataRecords> FileNodeManager::LoadMetadata(const FileId& fileId)
{
    const KeyRangeQuery query(NodeKvHelper::MetaBase::MakeMetaRange(fileId), m_snapshotId,
                              QueryLimit{QueryLimit::UNLIMITED_KEYS, QueryLimit::UNLIMITED_SIZE});
    std::unique_ptr<TupleIterator> it = m_keyStore->GetIterator(query);
    AllMetadataRecords records;
    std::optional<FileMetadata> ownLocal;
    bool global = false;
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
    {
        const ConstTuple key = it->GetKey();
        const ConstTuple value = it->GetValue();
        if (NodeKvHelper::MetaBase::CheckGlobalKey(key))
        {
            try
            {
                records.globalMetadata = m_fileMetadataKvHelper->ParseValue(value);
                records.externalMetadata = m_nodeKvHelper->Meta().ParseExternalMetaValue(value);
            }
            catch (const std::out_of_range&)
            {
                LOG_WARNING(*m_logger, "Incomplete metadata for id: ", fileId, " ", key, " -> ", value, " ");
                return std::nullopt;
            }
            catch (const KeyValueParseException&)
            {
                LOG_WARNING(*m_logger, "Incomplete metadata for id: ", fileId, " ", key, " -> ", value, " ");
                return std::nullopt;
            }
            global = true;
        }
        else if (NodeKvHelper::MetaBase::CheckLocalKey(key))
        {
            const NodeId node = NodeKvHelper::MetaBase::ParseClientId(key);
            const FileMetadata metadata = m_fileMetadataKvHelper->ParseValue(value);
            records.localRecords.push_back(MetadataRecord{node, metadata});
            if (node == m_nodeId)
                ownLocal = metadata;
        }
    }
    if (!global)
        return std::nullopt;
    if (m_logger->IsEnabled(LogLevel::Trace))
    {
        std::ostringstream own;
        if (ownLocal)
            own << *ownLocal;
        m_logger->LogUnconditional(LogLevel::Trace, "FileNodeManager::LoadMetadata(", fileId, ") ownLocal=", own.str(),
                                   ", global=", records.globalMetadata);
    }
    return records;
}

FileMetadata FileNodeManager::GetEffectiveMetadata(const AllMetadataRecords& records) const
{
    if (IsTracing())
        m_tracer->Trace("GetEffectiveMetadata", uint32_t(m_nodeId),
                        "has local metadata: ", !records.localRecords.empty());
    for (const MetadataRecord& record : records.localRecords)
        if (record.nodeId == m_nodeId)
            return record.metadata;
    return records.globalMetadata;
}

std::optional<FileNodeManager::AllMetadataRecords> FileNodeManager::FindInCache(const FileId& fileId)
{
    const auto found = m_cache.Find(fileId);
    const bool hit = found != m_cache.end();
    if (IsTracing())
        m_tracer->Trace("FindInCache", uint32_t(m_nodeId), fileId.ToTupleElement(), hit);
    if (!hit)
        return std::nullopt;
    return found->second;
}

std::optional<FileNodeManager::AllMetadataRecords> FileNodeManager::GetAllMetadataRecords(const FileId& fileId)
{
    std::optional<AllMetadataRecords> records = FindInCache(fileId);
    if (IsTracing())
        m_tracer->Trace("GetAllMetadataRecords", uint32_t(m_nodeId), records ? "Cached" : "Not cached",
                        fileId.ToTupleElement());
    if (records)
        return records;
    InvalidationWatch watch(*this, fileId);
    records = LoadMetadata(fileId);
    if (records)
        CacheUnlessInvalidated(fileId, *records, watch);
    if (IsTracing())
        m_tracer->Trace("GetAllMetadataRecords", uint32_t(m_nodeId), records ? "Loaded new" : "!LoadMetadata",
                        fileId.ToTupleElement());
    return records;
}

FileNodeManager::AllMetadataRecords FileNodeManager::GetMetadata(const FileId& fileId)
{
    if (std::optional<AllMetadataRecords> cached = FindInCache(fileId))
        return *cached;
    std::optional<AllMetadataRecords> loaded = LoadMetadata(fileId);
    CheckExists(fileId, loaded);
    return *loaded;
}

void FileNodeManager::CheckExists(const FileId& fileId, const std::optional<AllMetadataRecords>& records) const
{
    if (!records)
        VELOR_THROW(InvalidKeyException("Invalid key."), "No metadata for file", fileId);
}

bool FileNodeManager::GetFileMetadata(const FileId& fileId, FileMetadata* out)
{
    VELOR_PROFILE_FUNCTION();
    const std::optional<AllMetadataRecords> records = GetAllMetadataRecords(fileId);
    if (!records)
        return false;
    const FileMetadata effective = GetEffectiveMetadata(*records);
    if (out)
        *out = effective;
    return true;
}

bool FileNodeManager::IsCached(const FileId& fileId)
{
    return FindInCache(fileId).has_value();
}

void FileNodeManager::InvalidateCache(const FileStore::VecINodeIds& fileIds)
{
    for (const FileId& fileId : fileIds)
    {
        m_cache.Delete(fileId);
        const auto watched = m_watched.find(fileId);
        if (watched != m_watched.end())
            ++watched->second.invalidations;
    }
}

void FileNodeManager::ClearLocalMetadata()
{
    m_cache.Clear();
    // Whatever is in flight now may carry what was just cleared.
    for (auto& [fileId, watched] : m_watched)
        ++watched.invalidations;
}

// ---- creating --------------------------------------------------------------------------------------------

void FileNodeManager::Create(const FileId& fileId)
{
    const uint64_t now = static_cast<uint64_t>(Time::Nanos::SystemNow());
    const FileMetadata metadata{0, now, now, m_tieringDataBuilder->BuildData(StorageTiering::Producer::FileWrite)};
    CreateInternal(fileId, metadata, ObjectLayout::NoBasePointer{});
}

void FileNodeManager::CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                                         const ObjectLayout::BasePointer& basePointer)
{
    CreateInternal(fileId, metadata, basePointer);
}

void FileNodeManager::CreateInternal(const FileId& fileId, const FileMetadata& metadata,
                                     const ObjectLayout::BasePointer& basePointer)
{
    InvalidationWatch watch(*this, fileId);
    std::shared_ptr<TupleWriteBatch> batch = CreateWriter();
    if (!std::holds_alternative<ObjectLayout::NoBasePointer>(basePointer))
        WriteEntryMetadataAndBasePointer(fileId, metadata, basePointer, batch.get());
    else
    {
        batch->PutRange(m_nodeKvHelper->Range().MetaKeyRange(fileId));
        PersistGlobal(batch.get(), fileId, metadata, ExternalFileMetadata{});
    }
    CommitWriter(std::move(batch));
    AllMetadataRecords records;
    records.globalMetadata = metadata;
    records.externalMetadata = ExternalFileMetadata{static_cast<uint8_t>(basePointer.index()), metadata.size};
    CacheUnlessInvalidated(fileId, records, watch);
    if (IsTracing())
        m_tracer->Trace("CreateInternal", uint32_t(m_nodeId), fileId.ToTupleElement(), ConstTuple(Times(metadata)));
}

void FileNodeManager::WriteEntryMetadataAndBasePointer(const FileId& fileId, const FileMetadata& metadata,
                                                       const ObjectLayout::BasePointer& basePointer,
                                                       TupleWriteBatch* batch)
{
    if (IsTracing())
        m_tracer->Trace("WriteEntryMetadataAndBasePointer", uint32_t(m_nodeId), fileId.ToTupleElement(),
                        ConstTuple(Times(metadata)), static_cast<uint32_t>(basePointer.index()));
    LOG_TRACE(*m_logger, "WriteEntryMetadataAndBasePointer(fileId=", fileId, ", ", metadata, ", ", basePointer.index(),
              ")");
    batch->PutRange(m_nodeKvHelper->Range().MetaKeyRange(fileId));
    const ExternalFileMetadata external{static_cast<uint8_t>(basePointer.index()), metadata.size};
    Tuple value = m_layoutKvHelper->MakeExternalMetadataValue(basePointer, external);
    m_nodeKvHelper->Meta().SetMetaValue(&value, metadata);
    batch->Put(GlobalKey(fileId), value);
    const Tuple basePointerKey = m_nodeKvHelper->BasePointer().MakeKey(fileId);
    if (!basePointerKey.IsEmpty())
        batch->Put(basePointerKey, m_nodeKvHelper->BasePointer().MakeValue(basePointer));
}

// ---- updating --------------------------------------------------------------------------------------------

void FileNodeManager::UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation)
{
    VELOR_PROFILE_FUNCTION();
    if (operation.truncate)
        VELOR_THROW(InvalidArgumentException("File size can only be truncated via a global update"));
    CallTrace trace(m_tracer, "UpdateLocalMetadata", fileId.ToTupleElement(), operation.blockSize, operation.fileSize,
                    operation.updateTime);
    InvalidationWatch watch(*this, fileId);
    AllMetadataRecords records = GetMetadata(fileId);
    MetadataRecord* local = FindRecord(records, m_nodeId);
    if (!local)
    {
        records.localRecords.push_back(MetadataRecord{m_nodeId, records.globalMetadata});
        local = &records.localRecords.back();
    }
    local->metadata.creationTime = operation.createTime;
    local->metadata.updateTime = operation.updateTime;
    local->metadata.tieringData = operation.tieringData;
    if (operation.fileSize >= local->metadata.size)
        local->metadata.size = operation.fileSize;

    std::shared_ptr<TupleWriteBatch> batch = CreateWriter();
    if (local->metadata == records.globalMetadata)
    {
        LOG_TRACE(*m_logger, "UpdateLocal(inodeId=", fileId, ", ", operation, ")\n",
                  "localMetadata == globalMetadata\n", records.globalMetadata);
        DeleteLocal(batch.get(), fileId);
        EraseRecord(records, m_nodeId);
    }
    else
    {
        LOG_TRACE(*m_logger, "UpdateLocal(inodeId=", fileId, ", ", operation, ")\n",
                  "localMetadata != globalMetadata\n", "local: ", local->metadata, "\n",
                  "global: ", records.globalMetadata);
        PersistLocal(batch.get(), fileId, local->metadata);
    }
    CommitWriter(std::move(batch));
    CacheUnlessInvalidated(fileId, records, watch);
}

void FileNodeManager::UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation)
{
    VELOR_PROFILE_FUNCTION();
    CallTrace trace(m_tracer, "UpdateGlobalMetadata", fileId.ToTupleElement(), operation.blockSize, operation.fileSize,
                    operation.updateTime, operation.truncate);
    InvalidationWatch watch(*this, fileId);
    AllMetadataRecords records = GetMetadata(fileId);
    FileMetadata& global = records.globalMetadata;
    global.creationTime = operation.createTime;
    global.updateTime = operation.updateTime;
    global.tieringData = operation.tieringData;
    if (operation.truncate || operation.blockSize >= global.size)
        global.size = operation.blockSize;
    if (operation.truncate && records.externalMetadata.basePointerType != 0)
        records.externalMetadata.size = std::min(records.externalMetadata.size, operation.blockSize);

    // The local deletion and the new global record go in one commit: were they two, a crash between them
    // would leave the file at its old global size with the truncation's local record gone.
    std::shared_ptr<TupleWriteBatch> batch = CreateWriter();
    const MetadataRecord* local = FindRecord(records, m_nodeId);
    if (operation.truncate || (local && local->metadata == global))
    {
        LOG_TRACE(*m_logger, "UpdateGlobal(inodeId=", fileId, ", ", operation, ")\n",
                  "localMetadata == globalMetadata\n", global);
        DeleteLocal(batch.get(), fileId);
        EraseRecord(records, m_nodeId);
    }
    else if (m_logger->IsEnabled(LogLevel::Trace))
    {
        std::ostringstream localText;
        if (local)
            localText << local->metadata;
        else
            localText << "<not_existing>";
        m_logger->LogUnconditional(LogLevel::Trace, "UpdateGlobal(inodeId=", fileId, ", ", operation, ")\n",
                                   "localMetadata != globalMetadata\n", "local: ", localText.str(), "\n",
                                   "global: ", global);
    }
    PersistGlobal(batch.get(), fileId, global, records.externalMetadata);
    CommitWriter(std::move(batch));
    CacheUnlessInvalidated(fileId, records, watch);
}

void FileNodeManager::PersistLocal(TupleWriteBatch* batch, const FileId& fileId, const FileMetadata& metadata)
{
    CallTrace trace(m_tracer, "PersistLocal", fileId.ToTupleElement(), ConstTuple(Times(metadata)));
    LOG_TRACE(*m_logger, "PersistLocal(fileId=", fileId, ", ", metadata, ")");
    batch->Put(LocalKey(fileId), m_fileMetadataKvHelper->CreateValue(metadata));
}

void FileNodeManager::PersistGlobal(TupleWriteBatch* batch, const FileId& fileId, const FileMetadata& metadata,
                                    const ExternalFileMetadata& externalMetadata)
{
    if (IsTracing())
        m_tracer->Trace("PersistGlobal", uint32_t(m_nodeId), fileId.ToTupleElement(), ConstTuple(Times(metadata)),
                        ConstTuple(Tuple::Make(externalMetadata.basePointerType, externalMetadata.size)));
    LOG_TRACE(*m_logger, "PersistGlobal(fileId=", fileId, ", ", metadata, ", ", externalMetadata, ")");
    Tuple value;
    if (externalMetadata.basePointerType == 0)
        value = m_fileMetadataKvHelper->CreateValue(metadata);
    else
    {
        // Formats that keep the base pointer inside the global value (no base pointer record) must get it
        // back into the new value: built from no pointer, the value would drop the file's link.
        ObjectLayout::BasePointer pointer = ObjectLayout::NoBasePointer{};
        if (m_nodeKvHelper->BasePointer().MakeKey(fileId).IsEmpty())
        {
            const Tuple key = GlobalKey(fileId);
            std::unique_ptr<TupleIterator> stored = m_keyStore->GetIterator(
                KeyRangeQuery(TupleRange::MakeSingleton(ConstTuple(key)), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit{}));
            stored->MoveFirst();
            if (stored->IsValid())
                pointer = m_nodeKvHelper->Meta().ParseBasePointerValue(stored->GetValue());
        }
        value = m_nodeKvHelper->Meta().MakeExternalMetadataValue(pointer, externalMetadata);
        m_nodeKvHelper->Meta().SetMetaValue(&value, metadata);
    }
    batch->Put(GlobalKey(fileId), value);
}

// ---- deleting --------------------------------------------------------------------------------------------

void FileNodeManager::DeleteLocal(TupleWriteBatch* batch, const FileId& fileId)
{
    if (IsTracing())
        m_tracer->Trace("DeleteLocal", uint32_t(m_nodeId), fileId.ToTupleElement());
    LOG_TRACE(*m_logger, "DeleteLocal(fileId=", fileId, ")");
    batch->Delete(LocalKey(fileId));
}

void FileNodeManager::DeleteGlobal(TupleWriteBatch* batch, const FileId& fileId)
{
    if (IsTracing())
        m_tracer->Trace("DeleteGlobal", uint32_t(m_nodeId), fileId.ToTupleElement());
    LOG_TRACE(*m_logger, "DeleteGlobal(fileId=", fileId, ")");
    batch->Delete(GlobalKey(fileId));
}

void FileNodeManager::DeleteMetadata(const FileId& fileId)
{
    std::shared_ptr<TupleWriteBatch> local = CreateWriter();
    DeleteLocal(local.get(), fileId);
    CommitWriter(std::move(local));
    std::shared_ptr<TupleWriteBatch> global = CreateWriter();
    DeleteGlobal(global.get(), fileId);
    global->DeleteRange(m_nodeKvHelper->Range().MetaKeyRange(fileId));
    CommitWriter(std::move(global));
}

void FileNodeManager::DeleteBasePointer(const FileId& fileId)
{
    const Tuple key = m_nodeKvHelper->BasePointer().MakeKey(fileId);
    if (key.IsEmpty())
        return;
    std::shared_ptr<TupleWriteBatch> batch = CreateWriter();
    batch->DeleteRange(m_nodeKvHelper->Range().MetaKeyRange(fileId));
    batch->Delete(key);
    CommitWriter(std::move(batch));
}

void FileNodeManager::Delete(const FileId& fileId)
{
    DeleteMetadata(fileId);
    DeleteBasePointer(fileId);
    // Also keeps a load of the file that is in flight from caching what it read before the deletion.
    InvalidateCache({fileId});
    if (IsTracing())
        m_tracer->Trace("Delete", uint32_t(m_nodeId), fileId.ToTupleElement());
}
