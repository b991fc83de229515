#include "Metadata/SyncFileNodeManager.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "DevSupport/EventTracer.h"

SyncFileNodeManager::SyncFileNodeManager(std::shared_ptr<ActorRefBase> keyStore, ResumableActor* actor,
                                         std::unique_ptr<FileNodeManager> manager)
    : m_manager(std::move(manager)), m_keyStore(std::move(keyStore)), m_lock(actor)
{
}

SyncFileNodeManager::~SyncFileNodeManager() = default;

std::optional<FileNodeManagerExtended::AllMetadataRecords>
SyncFileNodeManager::GetAllMetadataRecords(const FileId& fileId)
{
    if (std::optional<AllMetadataRecords> cached = m_manager->FindInCache(fileId))
    {
        if (m_manager->IsTracing())
            m_manager->GetEventTracer()->Trace("GetAllMetadataRecords", uint32_t(m_manager->GetNodeId()), "Cached",
                                               fileId.ToTupleElement());
        return cached;
    }
    MutexGuard guard(m_lock);
    return m_manager->GetAllMetadataRecords(fileId);
}

bool SyncFileNodeManager::GetFileMetadata(const FileId& fileId, FileMetadata* out)
{
    const std::optional<AllMetadataRecords> records = GetAllMetadataRecords(fileId);
    if (!records)
        return false;
    const FileMetadata effective = m_manager->GetEffectiveMetadata(*records);
    if (m_manager->IsTracing())
        m_manager->GetEventTracer()->Trace(
            "GetFileMetadata", uint32_t(m_manager->GetNodeId()), "Metadata", fileId.ToTupleElement(),
            ConstTuple(Tuple::Make(effective.size, effective.creationTime, effective.updateTime)));
    if (out)
        *out = effective;
    return true;
}

void SyncFileNodeManager::Create(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    MutexGuard guard(m_lock);
    m_manager->Create(fileId);
}

void SyncFileNodeManager::Delete(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    MutexGuard guard(m_lock);
    m_manager->Delete(fileId);
}

void SyncFileNodeManager::CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                                             const ObjectLayout::BasePointer& basePointer)
{
    VELOR_PROFILE_FUNCTION();
    MutexGuard guard(m_lock);
    m_manager->CreateFromMetadata(fileId, metadata, basePointer);
}

void SyncFileNodeManager::InvalidateCache(const FileStore::VecINodeIds& fileIds)
{
    m_manager->InvalidateCache(fileIds);
}

void SyncFileNodeManager::UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation)
{
    if (operation.truncate)
        VELOR_THROW(InvalidArgumentException("File size can only be truncated via a global update"));
    MutexGuard guard(m_lock);
    m_manager->UpdateLocalMetadata(fileId, operation);
}

void SyncFileNodeManager::UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation)
{
    MutexGuard guard(m_lock);
    m_manager->UpdateGlobalMetadata(fileId, operation);
}

void SyncFileNodeManager::ClearLocalMetadata()
{
    MutexGuard guard(m_lock);
    m_manager->ClearLocalMetadata();
}

bool SyncFileNodeManager::IsCached(const FileId& fileId)
{
    return m_manager->IsCached(fileId);
}
