#pragma once
// ObjectStore: the store of buckets and objects, as every component that keeps or reads cloud objects
// sees it. The scheduler and every back end serve it, so a caller cannot tell which one it talks to.
//
// Operations in slot order; each runs as an actor call on the serving actor's thread and may suspend.
// A missing object is reported with ObjectNotFoundException and a missing bucket with
// BucketNotFoundException (ObjectStore/ObjectStoreExceptions.h), never by an empty result.
//
//   GetStoreType          the constant kind of the store (S3, Azure, Memory)
//   ConstructBucketName   the name of the bucket of a volmark (BucketNameHelper's rule)
//   BucketExists          whether the bucket exists and can be used; a back end that probes through an
//                         object uses the probe key under `objectPrefix` (ObjectStoreHelper)
//   CreateBucket, EmptyBucket, DeleteBucket
//   GetObject             copies the object's bytes from `offset` into the caller's buffer from its start,
//                         at most buffer->Size() bytes, and returns the range of the buffer it filled
//   PutObject             stores `data` as the object; the caller keeps the memory alive until it returns
//   HeadObject            the object's ObjectInfo without its data
//   DeleteObject
//   ListObjects           the objects whose key starts with `prefix`, ascending by key bytes, one page per
//                         call; with a context, a call that stops early sets `truncated` and `marker`
//
// Payloads are never copied by the layers in between: reads fill the caller's buffer, writes read the
// caller's range.
//
// ObjectStore::ErrorRetryPolicy and its two implementations are declared in ErrorRetryPolicy.h.

#include <cstdint>
#include <string>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

class ObjectStore
{
public:
    enum Type : uint8_t
    {
        S3 = 0,
        Azure = 1,
        Memory = 2,
    };

    class ErrorRetryPolicy;
    class RetryAllErrors;
    class RetryOnlyRetriableErrors;

    virtual ~ObjectStore() = default;

    virtual Type GetStoreType() const = 0;
    virtual std::string ConstructBucketName(std::string prefix, std::string volmarkId) const = 0;
    virtual bool BucketExists(const std::string& bucket, const std::string& objectPrefix) = 0;
    virtual void CreateBucket(const std::string& bucket, const std::string& objectPrefix) = 0;
    virtual void EmptyBucket(const std::string& bucket) = 0;
    virtual void DeleteBucket(const std::string& bucket, const std::string& objectPrefix) = 0;
    virtual MemRange GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer,
                               uint64_t offset, GetObjectOptions options) = 0;
    virtual void PutObject(const std::string& bucket, const std::string& key, MemRange data,
                           ObjectStoreRetryStrategy retryStrategy) = 0;
    virtual ObjectInfo HeadObject(const std::string& bucket, const std::string& key) = 0;
    virtual void DeleteObject(const std::string& bucket, const std::string& key) = 0;
    virtual std::vector<ObjectInfo> ListObjects(const std::string& bucket, const std::string& prefix,
                                                ListObjectsContext* context) = 0;
};

template <class Face> class ActorFaceOf<ObjectStore, Face> : public ActorFaceForwarder<ObjectStore, Face>
{
public:
    ObjectStore::Type GetStoreType() const override { return this->Forward(&ObjectStore::GetStoreType); }
    std::string ConstructBucketName(std::string prefix, std::string volmarkId) const override
    {
        return this->Forward(&ObjectStore::ConstructBucketName, std::move(prefix), std::move(volmarkId));
    }
    bool BucketExists(const std::string& bucket, const std::string& objectPrefix) override
    {
        return this->Forward(&ObjectStore::BucketExists, bucket, objectPrefix);
    }
    void CreateBucket(const std::string& bucket, const std::string& objectPrefix) override
    {
        return this->Forward(&ObjectStore::CreateBucket, bucket, objectPrefix);
    }
    void EmptyBucket(const std::string& bucket) override { return this->Forward(&ObjectStore::EmptyBucket, bucket); }
    void DeleteBucket(const std::string& bucket, const std::string& objectPrefix) override
    {
        return this->Forward(&ObjectStore::DeleteBucket, bucket, objectPrefix);
    }
    MemRange GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer, uint64_t offset,
                       GetObjectOptions options) override
    {
        return this->Forward(&ObjectStore::GetObject, bucket, key, buffer, offset, options);
    }
    void PutObject(const std::string& bucket, const std::string& key, MemRange data,
                   ObjectStoreRetryStrategy retryStrategy) override
    {
        return this->Forward(&ObjectStore::PutObject, bucket, key, data, retryStrategy);
    }
    ObjectInfo HeadObject(const std::string& bucket, const std::string& key) override
    {
        return this->Forward(&ObjectStore::HeadObject, bucket, key);
    }
    void DeleteObject(const std::string& bucket, const std::string& key) override
    {
        return this->Forward(&ObjectStore::DeleteObject, bucket, key);
    }
    std::vector<ObjectInfo> ListObjects(const std::string& bucket, const std::string& prefix,
                                        ListObjectsContext* context) override
    {
        return this->Forward(&ObjectStore::ListObjects, bucket, prefix, context);
    }
};
