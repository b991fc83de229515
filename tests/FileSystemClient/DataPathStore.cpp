#include "DataPathStore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Time/TimeUnits.h"
#include "FileStore/FileStore/FileStoreActor.h"
#include "Metadata/FileMetadataOperation.h"
#include "Metadata/TieringData/Builder/TieringDataBuilder.h"

namespace ClientTest
{
DataPathStore::DataPathStore(VolmarkVersion version, NodeId node, std::shared_ptr<ActorRefBase> metaStore,
                             EventLog* log, std::optional<boost::filesystem::path> dataDir)
    : m_version(version), m_node(node), m_metaStore(std::move(metaStore)), m_log(log), m_dataDir(std::move(dataDir))
{
}

DataPathStore::~DataPathStore() = default;

void DataPathStore::OnStart()
{
    m_released = std::make_unique<ConditionVariable>();
    m_metadataKv = FileMetadataKvHelperBase::CreateHelper(m_version);
    m_nodeKv = NodeKvHelper::CreateHelper(m_version);
    m_layoutKv = ObjectLayout::LayoutKvHelperBase::CreateHelper(m_version);
    FileNodeManagerParams params;
    params.logger = &m_logger;
    params.nodeId = m_node;
    params.fileMetadataKvHelper = m_metadataKv.get();
    params.nodeKvHelper = m_nodeKv.get();
    params.tieringDataBuilder = std::make_shared<TieringDataMockBuilder>(m_version);
    params.layoutKvHelper = m_layoutKv.get();
    m_manager = FileStore::CreateFileNodeManager(m_version, m_metaStore, this, params);
    if (m_dataDir)
    {
        boost::filesystem::create_directories(*m_dataDir);
        for (const auto& item : boost::filesystem::directory_iterator(*m_dataDir))
        {
            std::ifstream in(item.path().string(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            m_bytes[FileId::FromString(item.path().filename().string())] = std::move(bytes);
        }
    }
}

void DataPathStore::Arm(const Fault& fault)
{
    std::lock_guard lock(m_faultMutex);
    m_fault = fault;
    m_faultCalls = 0;
}

void DataPathStore::Disarm()
{
    std::lock_guard lock(m_faultMutex);
    m_fault.reset();
}

void DataPathStore::Release()
{
    ++m_releases;
    m_released->NotifyAll();
}

void DataPathStore::Enter(const std::string& op)
{
    m_log->Add("store " + op);
    std::optional<Action> action;
    {
        std::lock_guard lock(m_faultMutex);
        if (m_fault && m_fault->op == op && ++m_faultCalls == m_fault->k)
            action = m_fault->action;
    }
    if (!action)
        return;
    switch (*action)
    {
    case Action::Fail:
        throw std::runtime_error("injected " + op + " failure");
    case Action::Kill:
        ::kill(::getpid(), SIGKILL);
        break;
    case Action::Hold:
        m_log->Add("store held " + op);
        while (m_releases == 0)
            m_released->Await();
        --m_releases;
        break;
    }
}

FileMetadata DataPathStore::RequireMetadata(const FileId& fileId)
{
    FileMetadata metadata;
    if (!m_manager->GetFileMetadata(fileId, &metadata))
        VELOR_THROW(InvalidKeyException("Invalid key."));
    return metadata;
}

void DataPathStore::Update(const FileId& fileId, uint64_t end, uint64_t size, bool truncate,
                           std::optional<uint64_t> time)
{
    const FileMetadata old = RequireMetadata(fileId);
    FileMetadataOperation operation = FileMetadataOperation::BuildUpdated(
        old.creationTime, time ? *time : static_cast<uint64_t>(Time::Nanos::SystemNow()), end, size, old.tieringData);
    operation.truncate = truncate;
    m_manager->UpdateGlobalMetadata(fileId, operation);
}

std::string& DataPathStore::Bytes(const FileId& fileId)
{
    return m_bytes[fileId];
}

void DataPathStore::Store(const FileId& fileId)
{
    if (!m_dataDir)
        return;
    const std::string& bytes = m_bytes[fileId];
    std::ofstream out((*m_dataDir / ToString(fileId)).string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
}

void DataPathStore::Erase(const FileId& fileId)
{
    m_bytes.erase(fileId);
    if (m_dataDir)
        boost::filesystem::remove(*m_dataDir / ToString(fileId));
}

// ---- data ------------------------------------------------------------------------------------------------

MemRange DataPathStore::Get(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset, const SecureString&,
                            FileStore::RequestOptions)
{
    Enter("get");
    const FileMetadata metadata = RequireMetadata(fileId);
    if (offset >= metadata.size)
        return MemRange(buffer->Data(), 0);
    const uint64_t length = std::min<uint64_t>(buffer->Size(), metadata.size - offset);
    const std::string& bytes = Bytes(fileId);
    char* to = buffer->MutableData();
    for (uint64_t i = 0; i < length; ++i)
        to[i] = offset + i < bytes.size() ? bytes[offset + i] : '\0';
    return MemRange(buffer->Data(), length);
}

FileStore::FileStoreBase::PutOutcome DataPathStore::Put(const FileId& fileId, MemRange data, uint64_t offset,
                                                        const SecureString&, FileStore::RequestOptions options)
{
    Enter("put");
    const FileMetadata metadata = RequireMetadata(fileId);
    const uint64_t end = offset + data.Size();
    std::string& bytes = Bytes(fileId);
    if (bytes.size() < end)
        bytes.resize(end, '\0');
    if (data.Size() != 0)
        std::memcpy(bytes.data() + offset, data.Data(), data.Size());
    Store(fileId);
    Update(fileId, end, std::max(metadata.size, end), false, std::nullopt);
    return options.Pin() ? PutOutcome::Pinned : PutOutcome::None;
}

void DataPathStore::Delete(const FileId& fileId)
{
    Enter("delete");
    Erase(fileId);
    m_manager->Delete(fileId);
}

void DataPathStore::SetEndOfFile(const FileId& fileId, uint64_t size, const SecureString&)
{
    Enter("truncate");
    RequireMetadata(fileId);
    std::string& bytes = Bytes(fileId);
    bytes.resize(size, '\0');
    Store(fileId);
    Update(fileId, size, size, true, std::nullopt);
}

void DataPathStore::SetUpdateTime(const FileId& fileId, uint64_t updateTime, const SecureString&)
{
    Enter("time");
    const FileMetadata metadata = RequireMetadata(fileId);
    Update(fileId, metadata.size, metadata.size, false, updateTime);
}

// ---- node records ----------------------------------------------------------------------------------------

bool DataPathStore::GetFileMetadata(const FileId& fileId, FileMetadata* out)
{
    return m_manager->GetFileMetadata(fileId, out);
}

void DataPathStore::Create(const FileId& fileId)
{
    Enter("create");
    m_manager->Create(fileId);
    Bytes(fileId).clear();
    Store(fileId);
}

void DataPathStore::CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                                       const ObjectLayout::BasePointer& basePointer)
{
    Enter("create-from-metadata");
    m_manager->CreateFromMetadata(fileId, metadata, basePointer);
}

void DataPathStore::InvalidateCache(const FileStore::VecINodeIds& ids)
{
    m_log->Add("store invalidate " + std::to_string(ids.size()));
    m_manager->InvalidateCache(ids);
}

void DataPathStore::SetEnabled(bool enabled)
{
    m_prefetch = enabled;
    m_log->Add("store prefetch " + std::to_string(enabled));
}

void DataPathStore::SetMemCacheEnabled(bool enabled)
{
    m_log->Add("store memcache " + std::to_string(enabled));
}
} // namespace ClientTest
