// The S3 store against s3rver on 127.0.0.1, with botocore reading what it wrote and the in-memory store
// as the model of a random run.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <random>

#include "ObjectStore/Common/ObjectStoreHelper.h"
#include "ObjectStore/MemObjectStore/MemObjectStore.h"
#include "S3TestSupport.h"
#include "TestSupport/PeerServers.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"
#include "VelorTestPaths.h"

namespace
{
class S3StorePeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        m_server = PeerServer::StartS3rver(&why);
        if (!m_server)
        {
            VELOR_PEER_DID_NOT_START(why);
        }
        m_harness = std::make_unique<S3StoreHarness>(LocalS3Config(m_server->Endpoint()));
        store = m_harness->store.get();
        store->CreateBucket(BUCKET, "");
    }
    void TearDown() override
    {
        m_harness.reset();
        m_server.reset();
    }

    void Put(const std::string& key, const std::string& bytes)
    {
        store->PutObject(BUCKET, key, MemRange(bytes.data(), bytes.size()), ObjectStoreRetryStrategy::NoRetry);
        AwaitStored(key, bytes);
    }
    // s3rver answers a PUT once it has read the body, before its file holds the bytes: a read straight after
    // may find the file empty or still holding the previous object, or fail when the file is shorter than the
    // length s3rver announces. Reads the whole object again until it is `bytes` (each read an event of the
    // peer, no sleep); a store that wrote other bytes never gets there.
    void AwaitStored(const std::string& key, const std::string& bytes)
    {
        std::string seen;
        for (int read = 0; read < 100000; ++read)
        {
            // An empty object has no byte a ranged read could return (its read is refused): its size tells.
            if (bytes.empty())
            {
                try
                {
                    const uint64_t size = store->HeadObject(BUCKET, key).size;
                    if (size == 0)
                        return;
                    seen = std::to_string(size) + " bytes announced";
                }
                catch (const std::exception& e)
                {
                    seen = std::string("a failed head: ") + e.what();
                }
                continue;
            }
            std::string memory(bytes.size() + 1, '#');
            BasicMutableBuffer buffer(memory.data(), memory.size());
            try
            {
                seen = store->GetObject(BUCKET, key, &buffer, 0, GetObjectOptions()).ToString();
            }
            catch (const std::exception& e)
            {
                seen = std::string("a failed read: ") + e.what();
                continue;
            }
            if (seen == bytes)
                return;
        }
        ADD_FAILURE() << "s3rver never served the " << bytes.size() << " bytes put under " << key << " (last read "
                      << seen.size() << " bytes: " << seen.substr(0, 200) << ")";
    }
    std::string Get(const std::string& key, size_t size, uint64_t offset)
    {
        std::string memory(size, '#');
        BasicMutableBuffer buffer(memory.data(), memory.size());
        const MemRange range = store->GetObject(BUCKET, key, &buffer, offset, GetObjectOptions());
        EXPECT_EQ(range.Data(), memory.data());
        return range.ToString();
    }
    std::vector<std::string> ListAll(const std::string& prefix)
    {
        std::vector<std::string> keys;
        ListObjectsContext context;
        do
            for (const ObjectInfo& info : store->ListObjects(BUCKET, prefix, &context))
                keys.push_back(info.key);
        while (context.truncated);
        return keys;
    }

    static constexpr const char* BUCKET = "velor-test";
    std::unique_ptr<PeerServer> m_server;
    std::unique_ptr<S3StoreHarness> m_harness;
    S3StoreFace* store = nullptr;
};
} // namespace

TEST_F(S3StorePeerTest, RangesAndTheEnd)
{
    std::string bytes(100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    Put("dir/a b+c", bytes);
    EXPECT_EQ(Get("dir/a b+c", 10, 0), bytes.substr(0, 10));
    EXPECT_EQ(Get("dir/a b+c", 4096, 50), bytes.substr(50));
    EXPECT_EQ(Get("dir/a b+c", 1, 99), bytes.substr(99));
    EXPECT_EQ(Get("dir/a b+c", 10, 100), "");
    EXPECT_EQ(Get("dir/a b+c", 10, 5000), "");
    const ObjectInfo info = store->HeadObject(BUCKET, "dir/a b+c");
    EXPECT_EQ(info.size, 100u);
    EXPECT_EQ(info.key, "dir/a b+c");
    EXPECT_GT(info.lastModified.time_since_epoch().count(), 0);
    EXPECT_EQ(ThrownMessage([&] { Get("dir/missing", 10, 0); }), "Object not found!");
    EXPECT_EQ(ThrownMessage([&] { store->HeadObject(BUCKET, "dir/missing"); }), "Object not found!");
    EXPECT_EQ(ThrownMessage([&] { store->HeadObject("no-such-bucket", "k"); }), "Bucket not found!");
    EXPECT_EQ(ThrownMessage([&] { store->ListObjects("no-such-bucket", "", nullptr); }), "Bucket not found!");
    // The service deletes a missing key silently.
    store->DeleteObject(BUCKET, "dir/missing");
    EXPECT_EQ(store->GetStoreType(), ObjectStore::S3);
}

TEST_F(S3StorePeerTest, TheProbeIsHiddenAndEmptyingPagesThroughEverything)
{
    EXPECT_TRUE(store->BucketExists(BUCKET, "vol"));
    const std::string probe = ObjectStoreHelper::CreateHeadObjectTargetKey("vol");
    EXPECT_EQ(store->HeadObject(BUCKET, probe).size, 0u);
    Put("vol/a", "1");
    // The probe of the listed object prefix is hidden, compared exactly: "vol" is that prefix, "vol/" is not.
    EXPECT_EQ(ListAll("vol"), std::vector<std::string>{"vol/a"});
    EXPECT_EQ(ListAll("vol/"), (std::vector<std::string>{probe, "vol/a"}));
    // Another prefix's probe stays visible; the root probe is hidden from a root listing.
    const auto root = ListAll("");
    EXPECT_NE(std::find(root.begin(), root.end(), probe), root.end());
    EXPECT_EQ(std::find(root.begin(), root.end(), ObjectStoreHelper::PROBE_OBJECT_NAME), root.end());

    // 1003 objects (pages of 1000 and 3) under several prefixes.
    for (int i = 0; i < 1003; ++i)
    {
        char key[32];
        std::snprintf(key, sizeof key, "%c/%04d", 'p' + i % 3, i);
        // Only listed, never read: no wait for the peer's file.
        store->PutObject(BUCKET, key, MemRange("x", 1), ObjectStoreRetryStrategy::NoRetry);
    }
    EXPECT_EQ(ListAll("").size(), 1003u + 2u);
    store->EmptyBucket(BUCKET);
    EXPECT_TRUE(ListAll("").empty());
    // The root probe survives emptying.
    EXPECT_EQ(store->HeadObject(BUCKET, ObjectStoreHelper::PROBE_OBJECT_NAME).size, 0u);

    // Deleting with a prefix leaves the root probe, so the service refuses.
    EXPECT_TRUE(store->BucketExists(BUCKET, "vol"));
    EXPECT_EQ(ThrownMessage([&] { store->DeleteBucket(BUCKET, "vol"); }), "Bucket is not empty!");
    EXPECT_TRUE(ListAll("").empty());
    store->DeleteBucket(BUCKET, "");
    EXPECT_FALSE(store->BucketExists(BUCKET, ""));
}

TEST_F(S3StorePeerTest, RandomOperationsAgreeWithTheInMemoryModel)
{
    ActorSystem system;
    auto actor = system.CreateActorOf("MemObjectStore", [] { return new MemObjectStore(BUCKET); });
    S3StoreFace model(actor);
    const unsigned seed = static_cast<unsigned>(TestSeed());
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<std::string> keys = {"a", "a b", "a+b", "dir/x", "dir/y", "dir/sub/z", "e"};
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    auto outcome = [](const std::function<std::string()>& call)
    {
        try
        {
            return call();
        }
        catch (const ObjectStoreException& e)
        {
            return "throws " + std::string(GetExceptionInnerWhat(e));
        }
    };
    for (int step = 0; step < 250; ++step)
    {
        const std::string key = keys[pick(keys.size())];
        const int op = static_cast<int>(pick(5));
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " key " + key);
        auto both = [&](const std::function<std::string(S3StoreFace&)>& call)
        { EXPECT_EQ(outcome([&] { return call(*store); }), outcome([&] { return call(model); })); };
        switch (op)
        {
        case 0:
        {
            std::string bytes(pick(300), '\0');
            for (auto& c : bytes)
                c = static_cast<char>(pick(256));
            both(
                [&](S3StoreFace& s)
                {
                    s.PutObject(BUCKET, key, MemRange(bytes.data(), bytes.size()), {});
                    return std::string("put");
                });
            AwaitStored(key, bytes);
            break;
        }
        case 1:
        {
            const size_t size = 1 + pick(200);
            const uint64_t offset = pick(320);
            both(
                [&](S3StoreFace& s)
                {
                    std::string memory(size, '#');
                    BasicMutableBuffer buffer(memory.data(), size);
                    return s.GetObject(BUCKET, key, &buffer, offset, GetObjectOptions()).ToString();
                });
            break;
        }
        case 2:
            both([&](S3StoreFace& s) { return std::to_string(s.HeadObject(BUCKET, key).size); });
            break;
        case 3:
        {
            // Divergence: the service deletes a missing key without complaint, the model refuses.
            bool present = true;
            try
            {
                model.HeadObject(BUCKET, key);
            }
            catch (const ObjectNotFoundException&)
            {
                present = false;
            }
            if (present)
                both(
                    [&](S3StoreFace& s)
                    {
                        s.DeleteObject(BUCKET, key);
                        return std::string("deleted");
                    });
            else
                EXPECT_NO_THROW(store->DeleteObject(BUCKET, key));
            break;
        }
        case 4:
        {
            // Divergence: page sizes differ (1000 against 25); whole listings agree.
            const std::string prefix = pick(2) ? "dir/" : "";
            auto list = [&](S3StoreFace& s)
            {
                std::vector<std::string> entries;
                ListObjectsContext context;
                do
                    for (const ObjectInfo& info : s.ListObjects(BUCKET, prefix, &context))
                        // Divergence: a failed read probes the bucket under the key's first segment, which
                        // writes that segment's probe object.
                        if (info.key.find(ObjectStoreHelper::PROBE_OBJECT_NAME) == std::string::npos)
                            entries.push_back(info.key + ":" + std::to_string(info.size));
                while (context.truncated);
                // Divergence of the peer: s3rver does not list in byte order ("a b" before "a").
                std::sort(entries.begin(), entries.end());
                std::string text;
                for (const auto& entry : entries)
                    text += entry + ",";
                return text;
            };
            both(list);
            break;
        }
        }
        if (HasFailure())
            break;
    }
    system.Destroy(30);
}

TEST_F(S3StorePeerTest, BotocoreReadsWhatTheStoreWroteAndTheReverse)
{
    std::string written(300000, '\0');
    std::mt19937 random(7);
    for (auto& c : written)
        c = static_cast<char>(random());
    Put("by-velor/obj bin+1", written);
    TempDir dir;
    const std::string expected = dir.File("expected"), source = dir.File("source");
    std::ofstream(expected, std::ios::binary) << written;
    std::string other(70000, '\0');
    for (auto& c : other)
        c = static_cast<char>(random());
    std::ofstream(source, std::ios::binary) << other;
    const std::string output = RunPython(std::string(VELOR_TEST_DATA_DIR) + "/botocore_roundtrip.py", "",
                                         "http://" + m_server->Endpoint() + " S3RVER S3RVER " + BUCKET +
                                             " 'by-velor/obj bin+1' " + expected + " 'by-boto/o+b j' " + source);
    EXPECT_EQ(output, "ok\n");
    EXPECT_EQ(Get("by-boto/o+b j", other.size() + 10, 0), other);
    EXPECT_EQ(Get("by-boto/o+b j", 100, 1000), other.substr(1000, 100));
}

TEST_F(S3StorePeerTest, AServerKilledDuringALargePutFailsRetriablyOrStoresTheObjectWhole)
{
    const std::string big(48 << 20, 'b');
    auto put = std::async(
        std::launch::async,
        [&] { store->PutObject(BUCKET, "big", MemRange(big.data(), big.size()), ObjectStoreRetryStrategy::NoRetry); });
    m_server->Kill();
    bool putSucceeded = true;
    try
    {
        put.get();
    }
    catch (const ObjectStoreException& e)
    {
        putSucceeded = false;
        EXPECT_TRUE(e.IsRetriable()) << GetExceptionInnerWhat(e);
    }
    auto data = m_server->ReleaseData();
    const std::string dataDir = m_server->DataDir();
    m_server.reset();
    std::string why;
    m_server = PeerServer::StartS3rver(&why, dataDir);
    ASSERT_TRUE(m_server) << why;
    {
        S3StoreHarness again(LocalS3Config(m_server->Endpoint()));
        // A put reported as done must have stored the object whole. A put reported as failed promises
        // nothing about what the server kept (the server may leave the file it had begun to write); the
        // caller retries it, which the retriable error above guarantees.
        try
        {
            const uint64_t size = again.store->HeadObject(BUCKET, "big").size;
            if (putSucceeded)
                EXPECT_EQ(size, big.size());
        }
        catch (const ObjectNotFoundException&)
        {
            EXPECT_FALSE(putSucceeded) << "a put reported as done left no object";
        }
    }
    m_harness.reset();
    m_server.reset();
}
