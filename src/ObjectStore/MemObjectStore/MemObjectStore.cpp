#include "ObjectStore/MemObjectStore/MemObjectStore.h"

#include <algorithm>
#include <cstring>

#include "Common/Logger/Logger.h"
#include "ObjectStore/Common/ObjectStoreHelper.h"
#include "ObjectStore/ObjectStoreExceptions.h"

namespace
{
ObjectTime Now()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}
} // namespace

MemObjectStore::MemObjectStore(const std::string& bucketName)
{
    if (!bucketName.empty())
        m_buckets.emplace(bucketName, std::make_shared<BucketContents>());
}

const std::shared_ptr<MemObjectStore::BucketContents>& MemObjectStore::FindBucket(const std::string& bucket) const
{
    auto found = m_buckets.find(bucket);
    if (found == m_buckets.end() || !found->second)
        VELOR_THROW(BucketNotFoundException(), bucket);
    return found->second;
}

const std::shared_ptr<MemObjectStore::Object>& MemObjectStore::FindObject(const BucketContents& contents,
                                                                          const std::string& key) const
{
    auto found = contents.find(key);
    if (found == contents.end())
        VELOR_THROW(ObjectNotFoundException(), key);
    return found->second;
}

std::string MemObjectStore::ConstructBucketName(std::string prefix, std::string volmarkId) const
{
    return ObjectStoreHelper::ConstructBucketName(std::move(prefix), std::move(volmarkId));
}

bool MemObjectStore::BucketExists(const std::string& bucket, const std::string&)
{
    auto found = m_buckets.find(bucket);
    return found != m_buckets.end() && found->second;
}

void MemObjectStore::CreateBucket(const std::string& bucket, const std::string&)
{
    LOG_TRACE(GetLogger(), "MemObjectStore::CreateBucket bucket=", bucket);
    std::shared_ptr<BucketContents>& contents = m_buckets[bucket];
    if (!contents)
        contents = std::make_shared<BucketContents>();
}

void MemObjectStore::EmptyBucket(const std::string& bucket)
{
    LOG_TRACE(GetLogger(), "MemObjectStore::EmptyBucket bucket=", bucket);
    FindBucket(bucket)->clear();
}

void MemObjectStore::DeleteBucket(const std::string& bucket, const std::string&)
{
    LOG_TRACE(GetLogger(), "MemObjectStore::DeleteBucket bucket=", bucket);
    if (!FindBucket(bucket)->empty())
        VELOR_THROW(BucketNotEmptyException(), bucket);
    m_buckets.erase(bucket);
}

MemRange MemObjectStore::GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer,
                                   uint64_t offset, GetObjectOptions)
{
    LOG_TRACE(GetLogger(), "MemObjectStore::GetObject bucket=", bucket, ", key=", key, ", len=", buffer->Size(),
              ", offset=", offset);
    const std::shared_ptr<BucketContents> contents = FindBucket(bucket);
    const std::shared_ptr<Object> object = FindObject(*contents, key);
    const uint64_t size = object->Size();
    if (offset >= size)
        return MemRange(buffer->Data(), 0);
    const uint64_t length = std::min<uint64_t>(size - offset, buffer->Size());
    return buffer->Copy(MemRange(object->Data() + offset, length), 0, length);
}

void MemObjectStore::PutObject(const std::string& bucket, const std::string& key, MemRange data,
                               ObjectStoreRetryStrategy)
{
    LOG_TRACE(GetLogger(), "MemObjectStore::PutObject bucket=", bucket, ", key=", key, ", len=", data.Size());
    const std::shared_ptr<BucketContents> contents = FindBucket(bucket);
    auto found = contents->find(key);
    if (found != contents->end() && found->second->Size() == data.Size() && data.Size() != 0)
    {
        // An object of the same size is overwritten in place: nothing is allocated, so nothing can fail
        // half-way, and the store does not fault in fresh pages for every rewrite.
        std::memmove(found->second->MutableData(), data.Data(), data.Size());
        return;
    }
    // The bytes are built aside, so a failed allocation leaves the stored object as it was.
    MutableBuffer bytes(data.Data(), data.Size());
    std::shared_ptr<Object>& object = (*contents)[key];
    if (!object)
    {
        object = std::make_shared<Object>();
        object->created = Now();
    }
    static_cast<MutableBuffer&>(*object) = std::move(bytes);
}

ObjectInfo MemObjectStore::HeadObject(const std::string& bucket, const std::string& key)
{
    LOG_TRACE(GetLogger(), "MemObjectStore::HeadObject bucket=", bucket, ", key=", key);
    const std::shared_ptr<Object>& object = FindObject(*FindBucket(bucket), key);
    return ObjectInfo{key, object->created, object->Size()};
}

void MemObjectStore::DeleteObject(const std::string& bucket, const std::string& key)
{
    LOG_TRACE(GetLogger(), "MemObjectStore::DeleteObject bucket=", bucket, ", key=", key);
    BucketContents& contents = *FindBucket(bucket);
    FindObject(contents, key);
    contents.erase(key);
}

std::vector<ObjectInfo> MemObjectStore::ListObjects(const std::string& bucket, const std::string& prefix,
                                                    ListObjectsContext* context)
{
    LOG_TRACE(GetLogger(), "MemObjectStore::ListObjects bucket=", bucket, ", prefix=", prefix);
    const std::shared_ptr<BucketContents> contents = FindBucket(bucket);
    std::vector<ObjectInfo> result;
    result.reserve(contents->size());
    auto position = context && !context->marker.empty() ? contents->upper_bound(context->marker) : contents->begin();
    for (; position != contents->end(); ++position)
    {
        if (position->first.compare(0, prefix.size(), prefix) != 0)
            continue;
        result.push_back(ObjectInfo{position->first, position->second->created, position->second->Size()});
        if (result.size() == LIST_PAGE_SIZE)
        {
            if (context)
            {
                context->truncated = true;
                context->marker = position->first;
            }
            return result;
        }
    }
    if (context)
    {
        context->truncated = false;
        context->marker.clear();
    }
    return result;
}

void MemObjectStore::ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>&)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}
