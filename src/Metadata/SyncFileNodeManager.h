#pragma once
// SyncFileNodeManager: the wrapper through which the file store reaches its file node manager. Every
// operation of the wrapped manager that reaches the key store may suspend the calling coroutine; the
// wrapper runs each of them under a coroutine mutex of the file store actor (FIFO), so that the read,
// modify, commit and cache steps of two operations never interleave. Cache lookups (a hit of
// GetAllMetadataRecords, IsCached) and InvalidateCache never suspend and take no lock.
//
// A truncating UpdateLocalMetadata is refused before the lock is taken (InvalidArgumentException "File
// size can only be truncated via a global update"). Exceptions of the wrapped manager pass unchanged and
// the lock is released on every way out.

#include <memory>

#include "Actors/Mutex.h"
#include "Metadata/FileNodeManager.h"

class ActorRefBase;
class ResumableActor;

class SyncFileNodeManager : public FileNodeManagerExtended
{
public:
    SyncFileNodeManager(std::shared_ptr<ActorRefBase> keyStore, ResumableActor* actor,
                        std::unique_ptr<FileNodeManager> manager);
    ~SyncFileNodeManager() override;

    bool GetFileMetadata(const FileId& fileId, FileMetadata* out) override;
    void Create(const FileId& fileId) override;
    void Delete(const FileId& fileId) override;
    void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                            const ObjectLayout::BasePointer& basePointer) override;
    void InvalidateCache(const FileStore::VecINodeIds& fileIds) override;
    void UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation) override;
    void UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation) override;
    void ClearLocalMetadata() override;
    bool IsCached(const FileId& fileId) override;
    std::optional<AllMetadataRecords> GetAllMetadataRecords(const FileId& fileId) override;

    FileNodeManager& GetManager() { return *m_manager; }
    Mutex& GetLock() { return m_lock; }

private:
    std::unique_ptr<FileNodeManager> m_manager;
    std::shared_ptr<ActorRefBase> m_keyStore;
    Mutex m_lock;
};
