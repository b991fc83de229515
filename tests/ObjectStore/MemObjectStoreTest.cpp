// The in-memory object store through its actor interfaces.

#include <gtest/gtest.h>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/ObjectStoreSchedulerBase.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"
#include "ObjectStore/MemObjectStore/MemObjectStore.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

using Store = ActorFace<BlockingCall, ObjectStore, ObjectStoreConfig, ObjectStoreSchedulerBase, RemoteCacheControl>;

class MemObjectStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_actor = m_system.CreateActorOf("MemObjectStore", [] { return new MemObjectStore("bucket"); });
        store = std::make_unique<Store>(m_actor);
    }
    void TearDown() override { m_system.Destroy(30); }

    void Put(const std::string& key, const std::string& bytes, const std::string& bucket = "bucket")
    {
        store->PutObject(bucket, key, MemRange(bytes.data(), bytes.size()), ObjectStoreRetryStrategy::NoRetry);
    }
    std::string Get(const std::string& key, size_t bufferSize, uint64_t offset, const char** start = nullptr)
    {
        m_bytes.assign(bufferSize, '\0');
        BasicMutableBuffer buffer(m_bytes.data(), m_bytes.size());
        const MemRange range = store->GetObject("bucket", key, &buffer, offset, GetObjectOptions());
        if (start)
            *start = range.Data();
        EXPECT_EQ(range.Data(), m_bytes.data());
        return range.ToString();
    }

    ActorSystem m_system;
    std::shared_ptr<ActorRefBase> m_actor;
    std::unique_ptr<Store> store;
    std::string m_bytes;
};

TEST_F(MemObjectStoreTest, ReadsCopyAtMostTheBufferFromTheOffset)
{
    Put("k", "0123456789");
    EXPECT_EQ(Get("k", 4, 8), "89");
    EXPECT_EQ(Get("k", 4, 10), "");
    const char* start = nullptr;
    EXPECT_EQ(Get("k", 4, 11, &start), "");
    EXPECT_EQ(start, m_bytes.data());
    EXPECT_EQ(Get("k", 8, 0), "01234567");
    EXPECT_EQ(store->GetStoreType(), ObjectStore::Memory);
}

TEST_F(MemObjectStoreTest, BucketsAndObjectsFollowTheContract)
{
    EXPECT_TRUE(store->BucketExists("bucket", "any/prefix"));
    EXPECT_FALSE(store->BucketExists("other", ""));

    Put("k", "0123456789");
    const ObjectInfo first = store->HeadObject("bucket", "k");
    Put("k", "abcd");
    const ObjectInfo second = store->HeadObject("bucket", "k");
    EXPECT_EQ(second.size, 4u);
    EXPECT_EQ(second.lastModified, first.lastModified);
    // A rewrite of the same size replaces the bytes as well.
    Put("k", "wxyz");
    EXPECT_EQ(Get("k", 8, 0), "wxyz");
    EXPECT_EQ(store->HeadObject("bucket", "k").lastModified, first.lastModified);

    store->CreateBucket("bucket", "");
    EXPECT_EQ(store->HeadObject("bucket", "k").size, 4u);

    struct Failure
    {
        std::function<void()> call;
        std::string text;
    };
    const std::vector<Failure> failures = {
        {[&] { Put("k", "x", "missing"); }, "Bucket not found!"},
        {[&] { Get("absent", 1, 0); }, "Object not found!"},
        {[&] { store->HeadObject("missing", "k"); }, "Bucket not found!"},
        {[&] { store->DeleteObject("bucket", "absent"); }, "Object not found!"},
        {[&] { store->DeleteBucket("bucket", ""); }, "Bucket is not empty!"},
        {[&] { store->EmptyBucket("missing"); }, "Bucket not found!"},
        {[&] { store->ListObjects("missing", "", nullptr); }, "Bucket not found!"},
        {[&] { store->ChangedRemoteCacheConfiguration(RemoteCacheConfiguration("https://cache")); },
         "This operation is not implemented."},
    };
    for (const Failure& failure : failures)
        EXPECT_EQ(ThrownMessage(failure.call), failure.text);
    EXPECT_FALSE(store->BucketExists("missing", ""));

    store->EmptyBucket("bucket");
    store->DeleteBucket("bucket", "");
    EXPECT_FALSE(store->BucketExists("bucket", ""));

    try
    {
        store->HeadObject("bucket", "k");
        ADD_FAILURE();
    }
    catch (const BucketNotFoundException& e)
    {
        EXPECT_TRUE(e.IsRetriable());
        EXPECT_EQ(GetExceptionWrapper(e).GetArguments(), std::vector<std::string>{"bucket"});
    }
}

TEST_F(MemObjectStoreTest, ListsPagesOf25InKeyOrder)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 60; ++i)
    {
        char key[16];
        std::snprintf(key, sizeof(key), "p/%03d", 59 - i);
        keys.emplace_back(key);
        Put(key, "v");
    }
    Put("q", "v");
    std::sort(keys.begin(), keys.end());

    ListObjectsContext context;
    std::vector<std::string> listed;
    std::vector<size_t> pages;
    do
    {
        const std::vector<ObjectInfo> page = store->ListObjects("bucket", "p/", &context);
        pages.push_back(page.size());
        for (const ObjectInfo& info : page)
            listed.push_back(info.key);
        EXPECT_EQ(context.truncated, pages.size() < 3);
    } while (context.truncated && pages.size() < 5);
    EXPECT_EQ(pages, (std::vector<size_t>{25, 25, 10}));
    EXPECT_EQ(listed, keys);
    EXPECT_TRUE(context.marker.empty());

    EXPECT_EQ(store->ListObjects("bucket", "", nullptr).size(), 25u);

    // A prefix that two of three keys share, the third lying between them.
    store->EmptyBucket("bucket");
    for (const char* key : {"a1", "a2x", "a3"})
        Put(key, "v");
    std::vector<std::string> matching;
    for (const ObjectInfo& info : store->ListObjects("bucket", "a2", nullptr))
        matching.push_back(info.key);
    EXPECT_EQ(matching, std::vector<std::string>{"a2x"});
    matching.clear();
    for (const ObjectInfo& info : store->ListObjects("bucket", "a", nullptr))
        matching.push_back(info.key);
    EXPECT_EQ(matching, (std::vector<std::string>{"a1", "a2x", "a3"}));

    ListObjectsContext past;
    past.marker = "zzz";
    past.truncated = true;
    EXPECT_TRUE(store->ListObjects("bucket", "", &past).empty());
    EXPECT_FALSE(past.truncated);
    EXPECT_TRUE(past.marker.empty());
}

TEST_F(MemObjectStoreTest, StandsWhereASchedulerStandsWithoutEffect)
{
    store->ChangeConnectionParams({{"endpoint", "e"}, {"endpoint", "f"}});
    EXPECT_EQ(store->GetConnectionParams(), (ConnectionParams{{"endpoint", "e"}, {"endpoint", "f"}}));
    store->Ping();
    store->ConnectionDown();
    store->SetMaxRetryTime(5);
    const ObjectStoreInfo info = store->GetInfo();
    EXPECT_FALSE(info.accessible);
    EXPECT_EQ(info.getRequestsLimit + info.putRequestsLimit + info.getMaxRequests + info.putMaxRequests, 0u);
    const ObjectStorePerformance performance = store->GetPerformance();
    EXPECT_EQ(performance.getObject.requests + performance.totalGetBytes, 0u);
    EXPECT_EQ(performance.listObjects.latencies.GetBounds().size(), 15u);
    EXPECT_EQ(store->ConstructBucketName("Team", "ABC"), "team-abc");

    ActorSystem other;
    auto unnamed = other.CreateActorOf("Unnamed", [] { return new MemObjectStore(""); });
    EXPECT_FALSE(Store(unnamed).BucketExists("", ""));
    other.Destroy(30);
}

} // namespace
