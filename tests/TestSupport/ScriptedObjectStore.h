#pragma once
// A scripted back-end object store for the tests of the object store's users (the scheduler, the log
// store): it keeps objects in memory like the in-memory store, and the test scripts how calls end.
//
//   store.FailNext("PutObject", Throw<ObjectStoreInaccessibleException>(), 2);   // the next two puts fail
//   store.FailAlways("BucketExists", Throw<BucketNotFoundException>());          // until Reset
//   store.Hold("PutObject", true);                // puts wait, in arrival order, until released
//   store.WaitHeld("PutObject", 3);               // from the test thread: three puts are waiting
//   ExternCall(..., &ScriptedObjectStoreControl::ReleaseHeld, "PutObject", 1);    // answer the second
//
// A call takes its scripted failure when it arrives, waits while held, then fails or does its work. It
// records every call (operation, key, the priority it arrived at) and, per operation, the most calls in
// progress at once. Operation names are the methods' names; the URL operations are "HttpGetObject",
// "HttpHeadObject" and "FetchHttpFileSize".
//
// The script and the records are shared with the test thread under one mutex; held calls are released
// only through the actor (ScriptedObjectStoreControl). WaitHeld gives up after a deadline and returns
// false, so a test that goes wrong fails instead of hanging. Header-only.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Actors/NotificationEvent.h"
#include "ObjectStore/Interfaces/HttpObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"
#include "ObjectStore/Interfaces/RouterStatsProvider.h"
#include "ObjectStore/ObjectStoreExceptions.h"

class ScriptedObjectStoreControl
{
public:
    virtual ~ScriptedObjectStoreControl() = default;
    // Lets the `position`-th of the calls of `operation` that are still held go on (0: the oldest).
    virtual void ReleaseHeld(std::string operation, size_t position) = 0;
    virtual void ReleaseAllHeld() = 0;
};

// A scripted failure: throws the exception, wrapped as real failures are.
template <class E, class... Args> std::function<void()> Throw(Args... args)
{
    return [=] { VELOR_THROW(E(args...)); };
}

class ScriptedObjectStore : public CallableActor<ObjectStore, ObjectStoreConfig, HttpObjectStore, RemoteCacheControl,
                                                 RouterStatsProvider, ScriptedObjectStoreControl>
{
public:
    struct Call
    {
        std::string operation;
        std::string key;
        MessagePriority priority;
    };

    // Test-thread side.
    void FailNext(const std::string& operation, std::function<void()> action, int times = 1)
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < times; ++i)
            m_next[operation].push_back(action);
    }
    void FailAlways(const std::string& operation, std::function<void()> action)
    {
        std::lock_guard lock(m_mutex);
        m_always[operation] = std::move(action);
    }
    void Hold(const std::string& operation, bool hold)
    {
        std::lock_guard lock(m_mutex);
        m_hold[operation] = hold;
    }
    // Clears failures and holds; calls held already stay held until released.
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_next.clear();
        m_always.clear();
        m_hold.clear();
    }
    // Answers of GetObject return at most this many bytes of each object (a short read).
    void LimitReads(uint64_t bytes)
    {
        std::lock_guard lock(m_mutex);
        m_readLimit = bytes;
    }
    // Reads (both kinds) report through their options that the remote cache served them, with this hit
    // flag; std::nullopt (the start) reports nothing.
    void AnswerFromRemoteCache(std::optional<bool> hit)
    {
        std::lock_guard lock(m_mutex);
        m_cacheAnswer = hit;
    }
    void SetObject(const std::string& key, std::string bytes)
    {
        std::lock_guard lock(m_mutex);
        m_objects[key] = std::move(bytes);
    }
    bool HasObject(const std::string& key) const
    {
        std::lock_guard lock(m_mutex);
        return m_objects.count(key) != 0;
    }
    std::string GetObjectBytes(const std::string& key) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_objects.find(key);
        return found == m_objects.end() ? std::string() : found->second;
    }
    std::map<std::string, std::string> Objects() const
    {
        std::lock_guard lock(m_mutex);
        return m_objects;
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    size_t Count(const std::string& operation) const
    {
        std::lock_guard lock(m_mutex);
        size_t count = 0;
        for (const Call& call : m_calls)
            count += call.operation == operation;
        return count;
    }
    size_t MaxInFlight(const std::string& operation) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_maxInFlight.find(operation);
        return found == m_maxInFlight.end() ? 0 : found->second;
    }
    // The expected checksums of the URL reads, in arrival order.
    std::vector<std::optional<std::string>> HttpChecksums() const
    {
        std::lock_guard lock(m_mutex);
        return m_checksums;
    }
    ConnectionParams ChangedParams() const
    {
        std::lock_guard lock(m_mutex);
        return m_changedParams;
    }
    void SetConnectionParams(ConnectionParams params)
    {
        std::lock_guard lock(m_mutex);
        m_params = std::move(params);
    }
    // Waits until `count` calls of `operation` are held; false when the deadline passes first.
    bool WaitHeld(const std::string& operation, size_t count, std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_heldCount[operation] >= count; });
    }
    // Waits until `count` calls of `operation` have arrived.
    bool WaitCalls(const std::string& operation, size_t count, std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline,
                                  [&]
                                  {
                                      size_t seen = 0;
                                      for (const Call& call : m_calls)
                                          seen += call.operation == operation;
                                      return seen >= count;
                                  });
    }

    bool bucketExists = true;
    RouterStats routerStats;

    // ObjectStore
    Type GetStoreType() const override { return S3; }
    std::string ConstructBucketName(std::string prefix, std::string volmarkId) const override
    {
        return prefix + "-" + volmarkId;
    }
    bool BucketExists(const std::string& bucket, const std::string&) override
    {
        Enter("BucketExists", bucket);
        return bucketExists;
    }
    void CreateBucket(const std::string& bucket, const std::string&) override { Enter("CreateBucket", bucket); }
    void EmptyBucket(const std::string& bucket) override { Enter("EmptyBucket", bucket); }
    void DeleteBucket(const std::string& bucket, const std::string&) override { Enter("DeleteBucket", bucket); }
    MemRange GetObject(const std::string&, const std::string& key, BasicMutableBuffer* buffer, uint64_t offset,
                       GetObjectOptions options) override
    {
        Enter("GetObject", key);
        ReportCache(options);
        return Read(key, buffer, offset);
    }
    void PutObject(const std::string&, const std::string& key, MemRange data, ObjectStoreRetryStrategy) override
    {
        Enter("PutObject", key);
        std::lock_guard lock(m_mutex);
        m_objects[key] = data.ToString();
    }
    ObjectInfo HeadObject(const std::string&, const std::string& key) override
    {
        Enter("HeadObject", key);
        std::lock_guard lock(m_mutex);
        auto found = m_objects.find(key);
        if (found == m_objects.end())
            VELOR_THROW(ObjectNotFoundException(), key);
        return ObjectInfo{key, {}, found->second.size()};
    }
    void DeleteObject(const std::string&, const std::string& key) override
    {
        Enter("DeleteObject", key);
        std::lock_guard lock(m_mutex);
        m_objects.erase(key);
    }
    std::vector<ObjectInfo> ListObjects(const std::string& bucket, const std::string& prefix,
                                        ListObjectsContext* context) override
    {
        Enter("ListObjects", bucket);
        std::lock_guard lock(m_mutex);
        std::vector<ObjectInfo> result;
        for (const auto& [key, bytes] : m_objects)
            if (key.compare(0, prefix.size(), prefix) == 0)
                result.push_back(ObjectInfo{key, {}, bytes.size()});
        if (context)
        {
            context->truncated = false;
            context->marker.clear();
        }
        return result;
    }

    // ObjectStoreConfig
    void ChangeConnectionParams(const ConnectionParams& params) override
    {
        Enter("ChangeConnectionParams", "");
        std::lock_guard lock(m_mutex);
        m_changedParams = params;
        m_params = params;
    }
    void ChangeConcurrency(const ObjectStoreConcurrency&) override { Enter("ChangeConcurrency", ""); }
    void ResetConnections() override { Enter("ResetConnections", ""); }
    ConnectionParams GetConnectionParams() const override
    {
        std::lock_guard lock(m_mutex);
        return m_params;
    }

    // HttpObjectStore
    MemRange GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                       BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options) override
    {
        Enter("HttpGetObject", url);
        ReportCache(options);
        {
            std::lock_guard lock(m_mutex);
            m_checksums.push_back(expectedChecksum);
        }
        return Read(url, buffer, offset);
    }
    HeadObjectResult HeadObject(const std::string& url) override
    {
        Enter("HttpHeadObject", url);
        std::lock_guard lock(m_mutex);
        auto found = m_objects.find(url);
        if (found == m_objects.end())
            VELOR_THROW(HttpStoreClientException(url, "HEAD", 404, {}, "", ""));
        return HeadObjectResult{found->second.size(), std::nullopt};
    }
    HttpFileSizeResult FetchHttpFileSize(const std::string& url) override
    {
        Enter("FetchHttpFileSize", url);
        std::lock_guard lock(m_mutex);
        auto found = m_objects.find(url);
        if (found == m_objects.end())
            return HttpFileSizeResult{HttpFileSizeStatus::Unavailable, 0};
        return HttpFileSizeResult{HttpFileSizeStatus::Ok, found->second.size()};
    }

    // RemoteCacheControl, RouterStatsProvider
    void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>&) override
    {
        Enter("ChangedRemoteCacheConfiguration", "");
    }
    RouterStats GetStats() const override { return routerStats; }

    // ScriptedObjectStoreControl
    void ReleaseHeld(std::string operation, size_t position) override
    {
        std::shared_ptr<NotificationEvent> gate;
        {
            std::lock_guard lock(m_mutex);
            std::deque<std::shared_ptr<NotificationEvent>>& held = m_held[operation];
            if (position >= held.size())
                return;
            gate = held[position];
            held.erase(held.begin() + static_cast<long>(position));
            --m_heldCount[operation];
        }
        gate->Signal();
    }
    void ReleaseAllHeld() override
    {
        std::vector<std::shared_ptr<NotificationEvent>> gates;
        {
            std::lock_guard lock(m_mutex);
            for (auto& [operation, held] : m_held)
            {
                gates.insert(gates.end(), held.begin(), held.end());
                held.clear();
                m_heldCount[operation] = 0;
            }
        }
        for (const auto& gate : gates)
            gate->Signal();
    }

private:
    class InFlight
    {
    public:
        InFlight(ScriptedObjectStore* store, std::string operation) : m_store(store), m_operation(std::move(operation))
        {
        }
        ~InFlight()
        {
            std::lock_guard lock(m_store->m_mutex);
            --m_store->m_inFlight[m_operation];
        }

    private:
        ScriptedObjectStore* m_store;
        std::string m_operation;
    };

    // Records the call, waits while its operation is held, then runs its scripted failure, if any.
    void Enter(const std::string& operation, const std::string& key)
    {
        std::function<void()> action;
        std::shared_ptr<NotificationEvent> gate;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(Call{operation, key, GetCurrentPriority()});
            size_t& inFlight = m_inFlight[operation];
            ++inFlight;
            m_maxInFlight[operation] = std::max(m_maxInFlight[operation], inFlight);
            std::deque<std::function<void()>>& next = m_next[operation];
            if (!next.empty())
            {
                action = std::move(next.front());
                next.pop_front();
            }
            else if (auto always = m_always.find(operation); always != m_always.end())
            {
                action = always->second;
            }
            if (m_hold[operation])
            {
                gate = std::make_shared<NotificationEvent>(this, false);
                m_held[operation].push_back(gate);
                ++m_heldCount[operation];
            }
        }
        m_changed.notify_all();
        InFlight inFlight(this, operation);
        if (gate)
            gate->Await();
        if (action)
            action();
    }

    void ReportCache(const GetObjectOptions& options)
    {
        std::lock_guard lock(m_mutex);
        if (!m_cacheAnswer)
            return;
        if (options.servedFromCache)
            *options.servedFromCache = true;
        if (options.cacheHit)
            *options.cacheHit = *m_cacheAnswer;
    }

    MemRange Read(const std::string& key, BasicMutableBuffer* buffer, uint64_t offset)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_objects.find(key);
        if (found == m_objects.end())
            VELOR_THROW(ObjectNotFoundException(), key);
        const std::string& bytes = found->second;
        if (offset >= bytes.size())
            return MemRange(buffer->Data(), 0);
        uint64_t length = std::min<uint64_t>(bytes.size() - offset, buffer->Size());
        length = std::min(length, m_readLimit);
        if (length == 0)
            return MemRange(buffer->Data(), 0);
        return buffer->Copy(MemRange(bytes.data() + offset, length), 0, length);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::deque<std::function<void()>>> m_next;
    std::map<std::string, std::function<void()>> m_always;
    std::map<std::string, bool> m_hold;
    std::map<std::string, std::deque<std::shared_ptr<NotificationEvent>>> m_held;
    std::map<std::string, size_t> m_heldCount;
    std::map<std::string, size_t> m_inFlight;
    std::map<std::string, size_t> m_maxInFlight;
    std::map<std::string, std::string> m_objects;
    std::vector<std::optional<std::string>> m_checksums;
    std::vector<Call> m_calls;
    ConnectionParams m_params;
    ConnectionParams m_changedParams;
    uint64_t m_readLimit = UINT64_MAX;
    std::optional<bool> m_cacheAnswer;
};
