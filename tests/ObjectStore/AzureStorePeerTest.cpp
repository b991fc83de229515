// The Azure store against Azurite on 127.0.0.1: round trips, ranges, paging, the error translation of
// the service's codes, container names, the container deletion check, the published SAS, and a random
// run against the in-memory store as the model.

#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "AzureTestSupport.h"
#include "ObjectStore/Azure/AzureLowLevelHelper.h"
#include "ObjectStore/Azure/AzureSharedKey.h"
#include "ObjectStore/Curl/CurlClient.h"
#include "ObjectStore/MemObjectStore/MemObjectStore.h"
#include "ScriptedHttpServer.h"
#include "TestSupport/PeerServers.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
class AzureStorePeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        m_server = PeerServer::StartAzurite(0, &why);
        if (!m_server)
        {
            VELOR_PEER_DID_NOT_START(why);
        }
        m_harness = std::make_unique<AzureStoreHarness>(LocalAzureConfig(BlobEndpoint()));
        store = m_harness->store.get();
        store->CreateBucket(CONTAINER, "");
    }
    void TearDown() override
    {
        m_harness.reset();
        m_server.reset();
    }

    std::string BlobEndpoint() const { return "http://" + m_server->Endpoint() + "/devstoreaccount1"; }
    void Put(const std::string& key, const std::string& bytes, const std::string& container = CONTAINER)
    {
        store->PutObject(container, key, MemRange(bytes.data(), bytes.size()), ObjectStoreRetryStrategy::NoRetry);
    }
    std::string Get(const std::string& key, size_t size, uint64_t offset)
    {
        std::string memory(size, '#');
        BasicMutableBuffer buffer(memory.data(), memory.size());
        const MemRange range = store->GetObject(CONTAINER, key, &buffer, offset, GetObjectOptions());
        EXPECT_EQ(range.Data(), memory.data());
        return range.ToString();
    }
    std::vector<std::string> ListAll(const std::string& prefix, std::vector<size_t>* pages = nullptr)
    {
        std::vector<std::string> keys;
        ListObjectsContext context;
        do
        {
            const auto page = store->ListObjects(CONTAINER, prefix, &context);
            if (pages)
                pages->push_back(page.size());
            for (const ObjectInfo& info : page)
                keys.push_back(info.key);
        } while (context.truncated);
        return keys;
    }

    static constexpr const char* CONTAINER = "velor-test";
    std::unique_ptr<PeerServer> m_server;
    std::unique_ptr<AzureStoreHarness> m_harness;
    AzureStoreFace* store = nullptr;
};
} // namespace

TEST_F(AzureStorePeerTest, BlobsRoundTripWithRangesAndTheirEnd)
{
    std::string bytes(100, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + 1);
    Put("vol/a b+c", bytes);
    EXPECT_EQ(Get("vol/a b+c", 100, 0), bytes);
    EXPECT_EQ(Get("vol/a b+c", 4096, 50), bytes.substr(50));
    EXPECT_EQ(Get("vol/a b+c", 10, 95), bytes.substr(95));
    EXPECT_EQ(Get("vol/a b+c", 10, 100), "");
    EXPECT_EQ(Get("vol/a b+c", 10, 1000), "");

    const ObjectInfo head = store->HeadObject(CONTAINER, "vol/a b+c");
    EXPECT_EQ(head.key, "vol/a b+c");
    EXPECT_EQ(head.size, 100u);
    EXPECT_EQ(head.lastModified.time_since_epoch().count() % 1000000, 0);
    const auto listed = store->ListObjects(CONTAINER, "vol/", nullptr);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], head);

    // Overwrites replace the whole blob; an empty blob is a blob.
    Put("vol/a b+c", "short");
    EXPECT_EQ(Get("vol/a b+c", 100, 0), "short");
    Put("vol/empty", "");
    EXPECT_EQ(store->HeadObject(CONTAINER, "vol/empty").size, 0u);
    store->DeleteObject(CONTAINER, "vol/a b+c");
    EXPECT_EQ(ListAll("vol/"), std::vector<std::string>{"vol/empty"});
}

TEST_F(AzureStorePeerTest, MissingThingsAndBadKeysMapToTheirExceptions)
{
    char scratch[8];
    BasicMutableBuffer buffer(scratch, sizeof scratch);
    auto wrongKey = std::make_unique<AzureStoreHarness>(
        LocalAzureConfig(BlobEndpoint(), "d3Jvbmcga2V5IG9mIHRoZSBlbXVsYXRvciBhY2NvdW50IQ=="));
    struct Case
    {
        std::string what;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"GetObject of a missing blob", [&] { store->GetObject(CONTAINER, "nope", &buffer, 0, {}); },
         "Object not found!"},
        {"GetObject in a missing container", [&] { store->GetObject("nothere", "k", &buffer, 0, {}); },
         "Object not found!"},
        {"HeadObject of a missing blob", [&] { store->HeadObject(CONTAINER, "nope"); }, "Object not found!"},
        {"HeadObject in a missing container", [&] { store->HeadObject("nothere", "k"); }, "Bucket not found!"},
        {"DeleteObject of a missing blob", [&] { store->DeleteObject(CONTAINER, "nope"); }, "Object not found!"},
        {"DeleteObject in a missing container", [&] { store->DeleteObject("nothere", "k"); }, "Bucket not found!"},
        {"PutObject in a missing container",
         [&] { store->PutObject("nothere", "k", MemRange(scratch, 1), ObjectStoreRetryStrategy::NoRetry); },
         "Bucket not found!"},
        {"ListObjects of a missing container", [&] { store->ListObjects("nothere", "", nullptr); },
         "Bucket not found!"},
        {"DeleteBucket of a missing container", [&] { store->DeleteBucket("nothere", ""); }, "Bucket not found!"},
        {"a wrong account key", [&] { wrongKey->store->HeadObject(CONTAINER, "k"); }, "AuthorizationFailure"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage(c.call), c.message) << c.what;
    EXPECT_FALSE(store->BucketExists("nothere", ""));
    EXPECT_EQ(ThrownMessage([&] { wrongKey->store->BucketExists(CONTAINER, ""); }), "AuthorizationFailure");
}

TEST_F(AzureStorePeerTest, ListingPagesByTheMarkerAndEmptyingDeletesEverything)
{
    for (int i = 0; i < 2500; ++i)
        Put("p/" + std::to_string(100000 + i), "x");
    std::vector<size_t> pages;
    EXPECT_EQ(ListAll("p/", &pages).size(), 2500u);
    EXPECT_EQ(pages, (std::vector<size_t>{1000, 1000, 500}));
    const auto first = store->ListObjects(CONTAINER, "p/", nullptr);
    EXPECT_EQ(first.size(), 1000u);
    store->EmptyBucket(CONTAINER);
    EXPECT_TRUE(ListAll("").empty());
}

TEST_F(AzureStorePeerTest, ContainersAreNamedValidlyAndDeletedOnlyWhenEmpty)
{
    // A name the common rule gives "--" to would be refused by the service.
    const std::string name = store->ConstructBucketName("acme--files", "vol-1");
    EXPECT_EQ(name.find("--"), std::string::npos) << name;
    store->CreateBucket(name, "vol");
    EXPECT_TRUE(store->BucketExists(name, "vol"));
    EXPECT_TRUE(store->BucketExists(name, "other")) << "the object prefix plays no part";

    // A blob outside the object prefix (another volmark's) keeps the container.
    Put("other/blob", "x", name);
    EXPECT_EQ(ThrownMessage([&] { store->DeleteBucket(name, "vol"); }), "Bucket is not empty!");
    EXPECT_EQ(store->HeadObject(name, "other/blob").size, 1u);
    store->DeleteObject(name, "other/blob");
    store->DeleteBucket(name, "vol");
    EXPECT_FALSE(store->BucketExists(name, "vol"));
    // Creating again after a deletion works on the emulator at once.
    store->CreateBucket(name, "vol");
    EXPECT_TRUE(store->BucketExists(name, "vol"));
}

TEST_F(AzureStorePeerTest, ThePublishedSasReadsAndCreatesButNothingElse)
{
    Put("vol/existing", "data");
    AzureStore signer(VolmarkV7, AzureStore::StorageType::Cloud, LocalAzureConfig(BlobEndpoint()), true);
    const std::string sas = signer.MakeSasToken();
    EXPECT_NE(sas.find("sp=rc"), std::string::npos) << "read and create only";
    CurlClient curl(CurlClientConfig{});
    auto send = [&](const std::string& method, const std::string& path, const std::string& query = "")
    {
        CurlRequest request;
        request.method = method;
        request.url = BlobEndpoint() + "/" + CONTAINER + path + "?" + (query.empty() ? "" : query + "&") + sas;
        request.headers = {{"x-ms-version", Azure::API_VERSION}};
        static const char body[] = "new!";
        if (method == "PUT")
        {
            request.headers.emplace_back("x-ms-blob-type", "BlockBlob");
            request.bodyData = body;
            request.bodyLength = 4;
        }
        return curl.Send(std::move(request)).statusCode;
    };
    struct Case
    {
        std::string what;
        std::string method;
        std::string path;
        std::string query;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"read a blob", "GET", "/vol/existing", "", true},
        {"create a new blob", "PUT", "/vol/created", "", true},
        {"overwrite a blob", "PUT", "/vol/existing", "", false},
        {"delete a blob", "DELETE", "/vol/existing", "", false},
        {"list the container", "GET", "", "restype=container&comp=list", false},
    };
    for (const Case& c : cases)
    {
        const long status = send(c.method, c.path, c.query);
        EXPECT_EQ(status >= 200 && status < 300, c.allowed) << c.what << ": " << status;
    }
    EXPECT_EQ(Get("vol/existing", 10, 0), "data");
    EXPECT_EQ(Get("vol/created", 10, 0), "new!");
}

// The emulated store's fixed address: the test runs of this machine take turns on it (FixedPortLock); a
// port another program holds is a missing peer.
TEST(AzureEmulatedStoreTest, TheEmulatedStoreUsesTheEmulatorsAccountAndAddress)
{
    FixedPortLock portLock(10000);
    {
        ScriptedHttpServer probe([](auto&) {}, 10000);
        if (!probe.Bound())
            VELOR_PEER_MISSING("port 10000 is taken: the emulated store cannot be tested");
    }
    std::string why;
    auto server = PeerServer::StartAzurite(10000, &why);
    if (!server)
    {
        if (why.find("EADDRINUSE") != std::string::npos)
            VELOR_PEER_MISSING("port 10000 was taken while the emulator started: " + why);
        VELOR_PEER_DID_NOT_START(why);
    }
    // Credentials, endpoint and protocol of the configuration play no part.
    ObjectStoreProviderConfig config = LocalAzureConfig("https://nowhere.example", "bm90IHRoZSBrZXk=");
    AzureStoreHarness harness(config, AzureStore::StorageType::Emulated);
    harness.store->CreateBucket("emulated", "");
    const std::string bytes = "on the emulator";
    harness.store->PutObject("emulated", "k", MemRange(bytes.data(), bytes.size()), ObjectStoreRetryStrategy::NoRetry);
    char memory[64];
    BasicMutableBuffer buffer(memory, sizeof memory);
    EXPECT_EQ(harness.store->GetObject("emulated", "k", &buffer, 3, {}).ToString(), bytes.substr(3));
    harness.store->DeleteObject("emulated", "k");
    harness.store->DeleteBucket("emulated", "");
    EXPECT_FALSE(harness.store->BucketExists("emulated", ""));
}

TEST_F(AzureStorePeerTest, RandomOperationsAgreeWithTheInMemoryModel)
{
    ActorSystem system;
    auto actor = system.CreateActorOf("MemObjectStore", [] { return new MemObjectStore(CONTAINER); });
    AzureStoreFace model(actor);
    const unsigned seed = static_cast<unsigned>(TestSeed());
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
        auto both = [&](const std::function<std::string(AzureStoreFace&)>& call)
        { EXPECT_EQ(outcome([&] { return call(*store); }), outcome([&] { return call(model); })); };
        switch (op)
        {
        case 0:
        {
            std::string bytes(pick(300), '\0');
            for (auto& c : bytes)
                c = static_cast<char>(pick(256));
            both(
                [&](AzureStoreFace& s)
                {
                    s.PutObject(CONTAINER, key, MemRange(bytes.data(), bytes.size()), {});
                    return std::string("put");
                });
            break;
        }
        case 1:
        {
            const size_t size = 1 + pick(200);
            const uint64_t offset = pick(320);
            both(
                [&](AzureStoreFace& s)
                {
                    std::string memory(size, '#');
                    BasicMutableBuffer buffer(memory.data(), size);
                    return s.GetObject(CONTAINER, key, &buffer, offset, GetObjectOptions()).ToString();
                });
            break;
        }
        case 2:
            both([&](AzureStoreFace& s) { return std::to_string(s.HeadObject(CONTAINER, key).size); });
            break;
        case 3:
            // Both refuse to delete what is not there.
            both(
                [&](AzureStoreFace& s)
                {
                    s.DeleteObject(CONTAINER, key);
                    return std::string("deleted");
                });
            break;
        case 4:
        {
            // Divergence: page sizes differ (1000 against 25); whole listings agree.
            const std::string prefix = pick(2) ? "dir/" : "";
            auto list = [&](AzureStoreFace& s)
            {
                std::vector<std::string> entries;
                ListObjectsContext context;
                do
                    for (const ObjectInfo& info : s.ListObjects(CONTAINER, prefix, &context))
                        entries.push_back(info.key + ":" + std::to_string(info.size));
                while (context.truncated);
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
