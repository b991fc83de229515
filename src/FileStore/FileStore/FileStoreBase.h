#pragma once
// The actor interfaces of the file store, served by the file store actor and by the in-memory file store:
//
//   FileStore::FileStoreBase            file data: Get, Put, Delete, SetEndOfFile, SetUpdateTime, FlushAll,
//                                       Flush (FileStore::FileNodeManagerBase is the metadata interface)
//   FileStore::FileNodeManagerInternal  GetRemoteUploadState, AwaitAllPendingInvalidates
//
// Get fills the caller's buffer (its size is the number of bytes asked for) and returns the bytes read,
// cut at the end of the file. Put returns whether the blocks were pinned as asked (RequestOptions::PIN).
// Failures are thrown: "File size limit exceeded." (FileTooBigException), "Invalid key.", "Pinning not
// supported for snapshots", and the block chain's and the metadata store's own.

#include <cstdint>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "Common/FileId/FileId.h"
#include "Crypto/SecureString.h"
#include "Metadata/FileNodeManagerBase.h"
#include "Metadata/FsEntryState.h"

namespace FileStore
{

// The flag word of reads and writes; the file store reads only PIN.
struct RequestOptions
{
    static constexpr uint32_t PIN = 2;
    uint32_t flags = 0;

    bool Pin() const { return (flags & PIN) != 0; }
};

class FileStoreBase
{
public:
    enum class PutOutcome : uint8_t
    {
        None = 0,      // the write did not ask for pinning
        Pinned = 1,    // asked, and the chain pinned the blocks
        NotPinned = 2, // asked, and the chain did not pin them: the caller restarts the file's pinning
    };

    virtual ~FileStoreBase() = default;
    virtual MemRange Get(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset, const SecureString& key,
                         RequestOptions options) = 0;
    virtual PutOutcome Put(const FileId& fileId, MemRange data, uint64_t offset, const SecureString& key,
                           RequestOptions options) = 0;
    virtual void Delete(const FileId& fileId) = 0;
    virtual void SetEndOfFile(const FileId& fileId, uint64_t size, const SecureString& key) = 0;
    virtual void SetUpdateTime(const FileId& fileId, uint64_t updateTime, const SecureString& key) = 0;
    virtual void FlushAll() = 0;
    virtual void Flush(const VecINodeIds& fileIds) = 0;
};

class FileNodeManagerInternal
{
public:
    virtual ~FileNodeManagerInternal() = default;
    virtual FsEntryState::RemoteData GetRemoteUploadState(const FileId& fileId) = 0;
    // Returns once every call queued ahead of it at priority 0 was served.
    virtual void AwaitAllPendingInvalidates() = 0;
};

} // namespace FileStore

template <class Face>
class ActorFaceOf<FileStore::FileStoreBase, Face> : public ActorFaceForwarder<FileStore::FileStoreBase, Face>
{
    using I = FileStore::FileStoreBase;

public:
    MemRange Get(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset, const SecureString& key,
                 FileStore::RequestOptions options) override
    {
        return this->Forward(&I::Get, fileId, buffer, offset, key, options);
    }
    I::PutOutcome Put(const FileId& fileId, MemRange data, uint64_t offset, const SecureString& key,
                      FileStore::RequestOptions options) override
    {
        return this->Forward(&I::Put, fileId, data, offset, key, options);
    }
    void Delete(const FileId& fileId) override { return this->Forward(&I::Delete, fileId); }
    void SetEndOfFile(const FileId& fileId, uint64_t size, const SecureString& key) override
    {
        return this->Forward(&I::SetEndOfFile, fileId, size, key);
    }
    void SetUpdateTime(const FileId& fileId, uint64_t updateTime, const SecureString& key) override
    {
        return this->Forward(&I::SetUpdateTime, fileId, updateTime, key);
    }
    void FlushAll() override { return this->Forward(&I::FlushAll); }
    void Flush(const FileStore::VecINodeIds& fileIds) override { return this->Forward(&I::Flush, fileIds); }
};

template <class Face>
class ActorFaceOf<FileStore::FileNodeManagerInternal, Face>
    : public ActorFaceForwarder<FileStore::FileNodeManagerInternal, Face>
{
    using I = FileStore::FileNodeManagerInternal;

public:
    FsEntryState::RemoteData GetRemoteUploadState(const FileId& fileId) override
    {
        return this->Forward(&I::GetRemoteUploadState, fileId);
    }
    void AwaitAllPendingInvalidates() override { return this->Forward(&I::AwaitAllPendingInvalidates); }
};
