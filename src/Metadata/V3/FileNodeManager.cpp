#include "Metadata/V3/FileNodeManager.h"

#include <sstream>

#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "DevSupport/EventTracer.h"
#include "KeyStore/Common/AwaitingTupleKeyStore.h"

namespace V3
{
namespace
{
constexpr uint64_t CLEAR_ANSWER_BYTES = 10485760;
} // namespace

FileNodeManager::FileNodeManager(std::shared_ptr<ActorRefBase> keyStore, ResumableActor* actor,
                                 const FileNodeManagerParams& params)
    : ::FileNodeManager(params, std::make_shared<AwaitingTupleKeyStore>(keyStore, actor)),
      m_keyStoreRef(std::move(keyStore)), m_actor(actor)
{
}

std::optional<FileNodeManager::AllMetadataRecords> FileNodeManager::LoadMetadata(const FileId& fileId)
{
    Tuple globalKey;
    try
    {
        globalKey = GlobalKey(fileId);
    }
    catch (const InvalidKeyException&)
    {
        return std::nullopt;
    }
    const Tuple localKey = LocalKey(fileId);
    const QueryLimit unlimited{QueryLimit::UNLIMITED_KEYS, QueryLimit::UNLIMITED_SIZE};
    const KeyRangeQuery localQuery(TupleRange::MakeSingleton(ConstTuple(localKey)), m_snapshotId, unlimited);
    const KeyRangeQuery globalQuery(TupleRange::MakeSingleton(ConstTuple(globalKey)), m_snapshotId, unlimited);
    const MessagePriority priority = m_actor->GetCurrentPriority();
    auto local = m_actor->Async(priority, m_keyStoreRef, &TupleKeyStore::GetIterator, localQuery);
    auto global = m_actor->Async(priority, m_keyStoreRef, &TupleKeyStore::GetIterator, globalQuery);
    std::vector<decltype(local)> both{local, global};
    m_actor->AwaitAll(both.begin(), both.end());

    std::unique_ptr<TupleIterator> globalIt = global->Get();
    std::unique_ptr<TupleIterator> localIt = local->Get();
    globalIt->MoveFirst();
    if (!globalIt->IsValid())
        return std::nullopt;
    AllMetadataRecords records;
    records.globalMetadata = m_fileMetadataKvHelper->ParseValue(globalIt->GetValue());
    std::optional<FileMetadata> ownLocal;
    localIt->MoveFirst();
    if (localIt->IsValid())
    {
        const NodeId node = static_cast<uint32_t>(localIt->GetKey().Get(1).ScalarAsUint64());
        const FileMetadata metadata = m_fileMetadataKvHelper->ParseValue(localIt->GetValue());
        records.localRecords.push_back(MetadataRecord{node, metadata});
        if (node == m_nodeId)
            ownLocal = metadata;
    }
    if (m_logger->IsEnabled(LogLevel::Trace))
    {
        std::ostringstream own;
        if (ownLocal)
            own << *ownLocal;
        m_logger->LogUnconditional(LogLevel::Trace, "V3::FileNodeManager::LoadMetadata(", fileId,
                                   ") ownLocal=", own.str(), ", global=", records.globalMetadata);
    }
    return records;
}

void FileNodeManager::ClearLocalMetadata()
{
    const KeyRangeQuery query(m_fileMetadataKvHelper->CreateLocalKeyRange(m_nodeId), KeyRangeQuery::LIVE_SNAPSHOT,
                              QueryLimit{QueryLimit::UNLIMITED_KEYS, CLEAR_ANSWER_BYTES});
    const MessagePriority priority = m_actor->GetCurrentPriority();
    std::unique_ptr<TupleIterator> it = m_actor->Await(priority, m_keyStoreRef, &TupleKeyStore::GetIterator, query);
    it->MoveFirst();
    if (m_snapshotId != KeyRangeQuery::LIVE_SNAPSHOT && it->IsValid())
        VELOR_THROW(InvalidStateException("Activating snapshot " + std::to_string(m_snapshotId) +
                                          " with local metadata is not supported"));
    while (it->IsValid())
    {
        std::shared_ptr<TupleWriteBatch> batch = CreateWriter();
        batch->Delete(it->GetKey());
        CommitWriter(std::move(batch));
        it = m_actor->Await(priority, m_keyStoreRef, &TupleKeyStore::GetIterator, query);
        it->MoveFirst();
    }
    ::FileNodeManager::ClearLocalMetadata();
}

void FileNodeManager::Delete(const FileId& fileId)
{
    std::shared_ptr<TupleWriteBatch> batch = CreateWriter();
    DeleteLocal(batch.get(), fileId);
    DeleteGlobal(batch.get(), fileId);
    CommitWriter(std::move(batch));
    InvalidateCache({fileId});
    if (IsTracing())
        m_tracer->Trace("FileNodeManager::Delete", fileId.ToTupleElement());
}

void FileNodeManager::CreateFromMetadata(const FileId&, const FileMetadata&, const ObjectLayout::BasePointer&)
{
    VELOR_THROW(VolmarkVersionException("CreateFromMetadata should only be used with volmark V10+."));
}
} // namespace V3
