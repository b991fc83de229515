#pragma once
// MemObjectStore: an object store actor that keeps its buckets and objects in process memory and loses
// them when it is destroyed. It serves a volmark that lives in memory, behind the scheduler, with the
// plain contract of ObjectStore: no scheduling, no retries, no I/O.
//
//   buckets:  bucket name -> BucketContents (key -> Object)       both ordered by byte comparison
//   Object:   the bytes (a MutableBuffer) and `created`, the time the key was first stored
//
// Behaviour beyond the ObjectStore contract:
//   - the constructor creates the bucket it is given (an empty name creates none);
//   - CreateBucket of an existing bucket keeps it and its objects; only CreateBucket and the constructor
//     create buckets, PutObject never does;
//   - GetObject at an offset at or past the object's end returns an empty range at the buffer's start;
//   - an overwrite keeps the object's `created` time (reported as ObjectInfo::lastModified);
//   - ListObjects pages hold 25 objects; a page that stops early leaves `marker` at its last key;
//   - a missing bucket is BucketNotFoundException, a missing key ObjectNotFoundException, DeleteBucket of
//     a bucket with objects BucketNotEmptyException, each with the name as detail;
//   - ObjectStoreConfig keeps the connection parameters it is given and does nothing else; the
//     ObjectStoreSchedulerBase calls have no effect (GetPerformance: zero counters; GetInfo: all fields
//     zero, so `accessible` is false); ChangedRemoteCacheConfiguration throws NotImplementedException.
//
// It serves no StoreSchedulerEventSource and no HttpObjectStore, so it does not stand in the scheduler's
// place where those are needed. With the logger at trace, each operation logs its name and arguments.
//
// All operations run on the actor's thread and never suspend; no lock. A failed operation changes nothing.

#include <map>
#include <memory>
#include <string>

#include "Actors/CallableActor.h"
#include "Common/Buffers/MutableBuffer.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/ObjectStoreSchedulerBase.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"

class MemObjectStore
    : public CallableActor<ObjectStore, ObjectStoreConfig, ObjectStoreSchedulerBase, RemoteCacheControl>
{
public:
    static constexpr size_t LIST_PAGE_SIZE = 25;

    class Object : public MutableBuffer
    {
    public:
        ObjectTime created{};
    };
    using BucketContents = std::map<std::string, std::shared_ptr<Object>>;

    explicit MemObjectStore(const std::string& bucketName);

    // ObjectStore
    Type GetStoreType() const override { return Memory; }
    std::string ConstructBucketName(std::string prefix, std::string volmarkId) const override;
    bool BucketExists(const std::string& bucket, const std::string& objectPrefix) override;
    void CreateBucket(const std::string& bucket, const std::string& objectPrefix) override;
    void EmptyBucket(const std::string& bucket) override;
    void DeleteBucket(const std::string& bucket, const std::string& objectPrefix) override;
    MemRange GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer, uint64_t offset,
                       GetObjectOptions options) override;
    void PutObject(const std::string& bucket, const std::string& key, MemRange data,
                   ObjectStoreRetryStrategy retryStrategy) override;
    ObjectInfo HeadObject(const std::string& bucket, const std::string& key) override;
    void DeleteObject(const std::string& bucket, const std::string& key) override;
    std::vector<ObjectInfo> ListObjects(const std::string& bucket, const std::string& prefix,
                                        ListObjectsContext* context) override;

    // ObjectStoreConfig
    void ChangeConnectionParams(const ConnectionParams& params) override { m_connectionParams = params; }
    void ChangeConcurrency(const ObjectStoreConcurrency&) override {}
    // Also ObjectStoreSchedulerBase::ResetConnections.
    void ResetConnections() override {}
    ConnectionParams GetConnectionParams() const override { return m_connectionParams; }

    // ObjectStoreSchedulerBase
    void Ping() override {}
    void CheckConnectionState() override {}
    void ClockTick() override {}
    ObjectStorePerformance GetPerformance() const override { return {}; }
    ObjectStoreInfo GetInfo() override { return {}; }
    void SetGetConfig(const ObjectStoreSchedulerConfig&) override {}
    void SetPutConfig(const ObjectStoreSchedulerConfig&) override {}
    void SetMaxRetryTime(int64_t) override {}
    void ConnectionUp() override {}
    void ConnectionDown() override {}
    void TryReconfigureProxySettings() override {}
    void TryReconfigureProxySettingsAsync() override {}

    // RemoteCacheControl
    void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration) override;

private:
    const std::shared_ptr<BucketContents>& FindBucket(const std::string& bucket) const;
    const std::shared_ptr<Object>& FindObject(const BucketContents& contents, const std::string& key) const;

    ConnectionParams m_connectionParams;
    std::map<std::string, std::shared_ptr<BucketContents>> m_buckets;
};
