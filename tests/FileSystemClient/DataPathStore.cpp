#include "DataPathStore.h"

#include <fcntl.h>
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
        boost::filesystem::create_directories(*m_dataDir);
}

void DataPathStore::Arm(const Fault& fault)
{
    std::lock_guard lock(m_faultMutex);
    m_fault = fault;
    m_faultCalls = 0;
}

std::optional<MessagePriority> DataPathStore::PriorityOf(const std::string& op) const
{
    std::lock_guard lock(m_faultMutex);
    const auto found = m_priorities.find(op);
    if (found == m_priorities.end())
        return std::nullopt;
    return found->second;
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

void DataPathStore::Note(const std::string& op)
{
    std::lock_guard lock(m_faultMutex);
    m_priorities[op] = GetCurrentPriority();
}

void DataPathStore::Enter(const std::string& op)
{
    m_log->Add("store " + op);
    Note(op);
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
    case Action::Gone:
        VELOR_THROW(InvalidKeyException("Invalid key."), op);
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

std::string DataPathStore::FileOf(const FileId& fileId) const
{
    return (*m_dataDir / ToString(fileId)).string();
}

void DataPathStore::WriteBytes(const FileId& fileId, uint64_t offset, MemRange data)
{
    if (data.Size() == 0)
        return;
    if (m_dataDir)
    {
        const int fd = ::open(FileOf(fileId).c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0 ||
            ::pwrite(fd, data.Data(), data.Size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(data.Size()))
            throw std::runtime_error("data file write failed");
        ::close(fd);
        return;
    }
    auto& segments = m_segments[fileId];
    for (uint64_t done = 0; done < data.Size();)
    {
        const uint64_t at = offset + done;
        const uint64_t inSegment = at % SEGMENT;
        const uint64_t n = std::min<uint64_t>(SEGMENT - inSegment, data.Size() - done);
        // A segment holds its bytes up to the last one written: what lies beyond reads as zeros.
        std::string& segment = segments[at / SEGMENT];
        if (segment.size() < inSegment + n)
            segment.resize(inSegment + n, '\0');
        std::memcpy(segment.data() + inSegment, data.Data() + done, n);
        done += n;
    }
}

void DataPathStore::ReadBytes(const FileId& fileId, uint64_t offset, uint64_t length, char* to)
{
    std::memset(to, 0, length);
    if (m_dataDir)
    {
        const int fd = ::open(FileOf(fileId).c_str(), O_RDONLY);
        if (fd < 0)
            return;
        (void)::pread(fd, to, length, static_cast<off_t>(offset));
        ::close(fd);
        return;
    }
    const auto file = m_segments.find(fileId);
    if (file == m_segments.end())
        return;
    for (uint64_t done = 0; done < length;)
    {
        const uint64_t at = offset + done;
        const uint64_t inSegment = at % SEGMENT;
        const uint64_t n = std::min<uint64_t>(SEGMENT - inSegment, length - done);
        const auto segment = file->second.find(at / SEGMENT);
        if (segment != file->second.end() && inSegment < segment->second.size())
            std::memcpy(to + done, segment->second.data() + inSegment,
                        std::min<uint64_t>(n, segment->second.size() - inSegment));
        done += n;
    }
}

void DataPathStore::Truncate(const FileId& fileId, uint64_t size)
{
    if (m_dataDir)
    {
        const int fd = ::open(FileOf(fileId).c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            throw std::runtime_error("data file truncation failed");
        ::close(fd);
        return;
    }
    auto& segments = m_segments[fileId];
    segments.erase(segments.lower_bound((size + SEGMENT - 1) / SEGMENT), segments.end());
    if (size % SEGMENT != 0)
    {
        const auto last = segments.find(size / SEGMENT);
        if (last != segments.end() && last->second.size() > size % SEGMENT)
            last->second.resize(size % SEGMENT);
    }
}

void DataPathStore::Erase(const FileId& fileId)
{
    m_segments.erase(fileId);
    if (m_dataDir)
        boost::filesystem::remove(FileOf(fileId));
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
    ReadBytes(fileId, offset, length, buffer->MutableData());
    return MemRange(buffer->Data(), length);
}

FileStore::FileStoreBase::PutOutcome DataPathStore::Put(const FileId& fileId, MemRange data, uint64_t offset,
                                                        const SecureString&, FileStore::RequestOptions options)
{
    Enter("put");
    const FileMetadata metadata = RequireMetadata(fileId);
    const uint64_t end = offset + data.Size();
    // Bytes past the old end that this write skips are a hole: zeros, whatever was there before a
    // truncation.
    // As the real store's new blocks count only once the record names them, a record that cannot be
    // updated leaves the bytes as they were.
    std::string previous(data.Size(), '\0');
    ReadBytes(fileId, offset, data.Size(), previous.data());
    WriteBytes(fileId, offset, data);
    try
    {
        Update(fileId, end, std::max(metadata.size, end), false, std::nullopt);
    }
    catch (...)
    {
        WriteBytes(fileId, offset, MemRange(previous.data(), previous.size()));
        throw;
    }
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
    const FileMetadata metadata = RequireMetadata(fileId);
    std::string cut(metadata.size > size ? metadata.size - size : 0, '\0');
    ReadBytes(fileId, size, cut.size(), cut.data());
    Truncate(fileId, size);
    try
    {
        Update(fileId, size, size, true, std::nullopt);
    }
    catch (...)
    {
        WriteBytes(fileId, size, MemRange(cut.data(), cut.size()));
        throw;
    }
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
    Note("metadata");
    return m_manager->GetFileMetadata(fileId, out);
}

void DataPathStore::Create(const FileId& fileId)
{
    Enter("create");
    m_manager->Create(fileId);
    Erase(fileId);
}

void DataPathStore::CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                                       const ObjectLayout::BasePointer& basePointer)
{
    Enter("create-from-metadata");
    m_manager->CreateFromMetadata(fileId, metadata, basePointer);
}

void DataPathStore::InvalidateCache(const FileStore::VecINodeIds& ids)
{
    Note("invalidate");
    m_log->Add("store invalidate " + std::to_string(ids.size()));
    m_manager->InvalidateCache(ids);
}

void DataPathStore::SetEnabled(bool enabled)
{
    Note("prefetch");
    m_prefetch = enabled;
    m_log->Add("store prefetch " + std::to_string(enabled));
}

void DataPathStore::SetMemCacheEnabled(bool enabled)
{
    Note("memcache");
    m_log->Add("store memcache " + std::to_string(enabled));
}
} // namespace ClientTest
