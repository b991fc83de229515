#include "FileStore/MemFileStore/MemFileStore.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Time/TimeUnits.h"

namespace FileStore
{
namespace
{
uint64_t Now()
{
    return static_cast<uint64_t>(Time::Nanos::SystemNow());
}
} // namespace

MemFileStore::MemFileStore(uint64_t segmentSize) : m_segmentSize(segmentSize) {}

MemFileStore::File& MemFileStore::FindFile(const FileId& fileId)
{
    const auto found = m_files.find(fileId);
    if (found == m_files.end())
        VELOR_THROW(InvalidKeyException("Invalid key."), fileId);
    return *found->second;
}

MemFileStore::File& MemFileStore::EnsureFile(const FileId& fileId, uint64_t size)
{
    auto found = m_files.find(fileId);
    if (found == m_files.end())
    {
        auto file = std::make_shared<File>();
        const uint64_t now = Now();
        file->metadata = FileMetadata{0, now, now, StorageTiering::TieringData{NEW_FILE_LAST_ACCESS_DAY}};
        found = m_files.emplace(fileId, std::move(file)).first;
    }
    File& file = *found->second;
    if (size < file.metadata.size)
        CutToSize(file, size);
    return file;
}

char* MemFileStore::AllocateSegment(File& file, uint64_t index)
{
    auto& segment = file.segments[index];
    if (!segment)
    {
        segment.reset(new char[m_segmentSize]);
        std::memset(segment.get(), 0, m_segmentSize);
    }
    return segment.get();
}

void MemFileStore::CutToSize(File& file, uint64_t size)
{
    const uint64_t keep = size / m_segmentSize + (size % m_segmentSize != 0 ? 1 : 0);
    file.segments.erase(file.segments.lower_bound(keep), file.segments.end());
    const uint64_t rest = size % m_segmentSize;
    if (rest != 0)
    {
        const auto last = file.segments.find(size / m_segmentSize);
        if (last != file.segments.end())
            std::memset(last->second.get() + rest, 0, m_segmentSize - rest);
    }
}

MemRange MemFileStore::Get(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset, const SecureString&,
                           RequestOptions)
{
    VELOR_PROFILE_FUNCTION();
    File& file = FindFile(fileId);
    const uint64_t size = file.metadata.size;
    if (buffer->Size() == 0 || offset >= size)
        return MemRange(buffer->MutableData(), 0);
    const uint64_t count = std::min<uint64_t>(size - offset, buffer->Size());
    char* out = buffer->MutableData();
    for (uint64_t done = 0; done < count;)
    {
        const uint64_t position = offset + done;
        const uint64_t inSegment = position % m_segmentSize;
        const uint64_t step = std::min(m_segmentSize - inSegment, count - done);
        const auto segment = file.segments.find(position / m_segmentSize);
        if (segment != file.segments.end())
            std::memcpy(out + done, segment->second.get() + inSegment, step);
        else
            std::memset(out + done, 0, step);
        done += step;
    }
    return MemRange(out, count);
}

FileStoreBase::PutOutcome MemFileStore::Put(const FileId& fileId, MemRange data, uint64_t offset, const SecureString&,
                                            RequestOptions)
{
    VELOR_PROFILE_FUNCTION();
    WriteSegment(Segment{fileId, offset, data.Size()}, data.Data());
    return PutOutcome::None;
}

void MemFileStore::WriteSegment(const Segment& segment, const char* data)
{
    VELOR_PROFILE_FUNCTION();
    File& file = FindFile(segment.fileId);
    if (segment.length > UINT64_MAX - segment.offset)
        VELOR_THROW(InvalidArgumentException("Invalid argument"));
    const uint64_t end = segment.offset + segment.length;
    // Segments are taken only where the data lands: the gap up to the offset stays zeros, allocated or not.
    for (uint64_t done = 0; done < segment.length;)
    {
        const uint64_t position = segment.offset + done;
        const uint64_t inSegment = position % m_segmentSize;
        const uint64_t step = std::min(m_segmentSize - inSegment, segment.length - done);
        std::memcpy(AllocateSegment(file, position / m_segmentSize) + inSegment, data + done, step);
        done += step;
    }
    file.metadata.updateTime = Now();
    file.metadata.size = std::max(file.metadata.size, end);
}

void MemFileStore::Delete(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    m_files.erase(fileId);
}

void MemFileStore::SetEndOfFile(const FileId& fileId, uint64_t size, const SecureString&)
{
    VELOR_PROFILE_FUNCTION();
    File& file = EnsureFile(fileId, size);
    file.metadata.updateTime = Now();
    file.metadata.size = size;
}

void MemFileStore::SetUpdateTime(const FileId& fileId, uint64_t updateTime, const SecureString&)
{
    VELOR_PROFILE_FUNCTION();
    FindFile(fileId).metadata.updateTime = updateTime;
}

bool MemFileStore::GetFileMetadata(const FileId& fileId, FileMetadata* out)
{
    VELOR_PROFILE_FUNCTION();
    const auto found = m_files.find(fileId);
    if (found == m_files.end())
        return false;
    if (out)
        *out = found->second->metadata;
    return true;
}

void MemFileStore::Create(const FileId& fileId)
{
    if (m_files.find(fileId) == m_files.end())
        EnsureFile(fileId, 0);
}

void MemFileStore::CreateFromMetadata(const FileId&, const FileMetadata&, const ObjectLayout::BasePointer&)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void MemFileStore::AwaitAllPendingInvalidates()
{
    VELOR_PROFILE_FUNCTION();
    if (GetCurrentPriority() == MessagePriority::Normal)
        return;
    Await(MessagePriority::Normal, GetSelf(), &FileNodeManagerInternal::AwaitAllPendingInvalidates);
}

uint64_t MemFileStore::GetAllocatedBytes() const
{
    uint64_t bytes = 0;
    for (const auto& [id, file] : m_files)
        bytes += file->segments.size() * m_segmentSize;
    return bytes;
}

} // namespace FileStore
