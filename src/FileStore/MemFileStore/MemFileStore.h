#pragma once
// FileStore::MemFileStore: the file store of in-memory volmarks. It keeps every file's content and
// metadata in memory and serves the file store actor's three interfaces, without block chain, key store
// or encryption; keys and request options are accepted and ignored. Everything is lost with the actor.
//
//   file      metadata (size, creation and update time, tiering data 0x7FFFFFFFFFFFFFFE for new files)
//             + segments: segment i holds the bytes [i*S, (i+1)*S), allocated at the full S bytes when a
//             write first touches it; a segment never written reads as zeros, so a sparse size (a large
//             SetEndOfFile, a write far past the end) costs no memory
//   invariant bytes at or after the size inside an allocated segment are zero; a truncation frees the
//             segments past the new end and zeroes the tail of the last one it keeps
//
// Size and times change only through Put, SetEndOfFile and SetUpdateTime; the metadata updates of the
// file node manager interface do nothing, IsCached is false and the remote upload state is always "no".
// SetEndOfFile creates a file it does not hold; Get, Put and SetUpdateTime of such a file fail with
// "Invalid key.". Calls are served one at a time by the actor runtime.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Actors/CallableActor.h"
#include "FileStore/FileStore/FileStoreBase.h"

namespace FileStore
{

class MemFileStore : public CallableActor<FileStoreBase, FileNodeManagerBase, FileNodeManagerInternal>
{
public:
    static constexpr uint64_t NEW_FILE_LAST_ACCESS_DAY = 0x7FFFFFFFFFFFFFFEull;

    struct File
    {
        FileMetadata metadata;
        std::map<uint64_t, std::unique_ptr<char[]>> segments;
    };
    struct Segment
    {
        FileId fileId;
        uint64_t offset = 0;
        uint64_t length = 0;
    };

    explicit MemFileStore(uint64_t segmentSize);

    // FileStoreBase (Delete serves both interfaces)
    MemRange Get(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset, const SecureString& key,
                 RequestOptions options) override;
    PutOutcome Put(const FileId& fileId, MemRange data, uint64_t offset, const SecureString& key,
                   RequestOptions options) override;
    void Delete(const FileId& fileId) override;
    void SetEndOfFile(const FileId& fileId, uint64_t size, const SecureString& key) override;
    void SetUpdateTime(const FileId& fileId, uint64_t updateTime, const SecureString& key) override;
    void FlushAll() override {}
    void Flush(const VecINodeIds&) override {}

    // FileNodeManagerBase
    bool GetFileMetadata(const FileId& fileId, FileMetadata* out) override;
    void Create(const FileId& fileId) override;
    // NotImplementedException "This operation is not implemented."
    void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                            const ObjectLayout::BasePointer& basePointer) override;
    void InvalidateCache(const VecINodeIds&) override {}
    void UpdateLocalMetadata(const FileId&, const FileMetadataOperation&) override {}
    void UpdateGlobalMetadata(const FileId&, const FileMetadataOperation&) override {}
    void ClearLocalMetadata() override {}
    bool IsCached(const FileId&) override { return false; }

    // FileNodeManagerInternal
    FsEntryState::RemoteData GetRemoteUploadState(const FileId&) override { return FsEntryState::No; }
    void AwaitAllPendingInvalidates() override;

    // Bytes of segment memory held (for tests).
    uint64_t GetAllocatedBytes() const;

private:
    File& FindFile(const FileId& fileId);
    File& EnsureFile(const FileId& fileId, uint64_t size);
    void WriteSegment(const Segment& segment, const char* data);
    char* AllocateSegment(File& file, uint64_t index);
    // Drops the segments at and past the size and zeroes the last one's bytes from the size on.
    void CutToSize(File& file, uint64_t size);

    uint64_t m_segmentSize;
    std::map<FileId, std::shared_ptr<File>> m_files;
};

} // namespace FileStore
