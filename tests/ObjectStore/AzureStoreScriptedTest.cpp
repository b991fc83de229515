// The Azure store against a scripted server for the answers Azurite cannot give: odd statuses and codes,
// wrong ranges, hostile error bodies, broken uploads, stalled bodies and resets; and the tables of the
// bridge.

#include <gtest/gtest.h>

#include <future>

#include "AzureTestSupport.h"
#include "ObjectStore/Azure/AzureLowLevelHelper.h"
#include "ScriptedHttpServer.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PeerServers.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
std::string ErrorBody(const std::string& code, const std::string& message = "it failed")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Code>" + code + "</Code><Message>" + message +
           "</Message></Error>";
}

template <class F> const ObjectStoreException* Caught(F&& f, std::string* message)
{
    static thread_local std::unique_ptr<ObjectStoreException> last;
    try
    {
        f();
    }
    catch (const ObjectStoreException& e)
    {
        *message = GetExceptionInnerWhat(e);
        last = std::make_unique<ObjectStoreException>(*message, e.IsRetriable());
        return last.get();
    }
    catch (const std::exception& e)
    {
        *message = GetExceptionInnerWhat(e);
        return nullptr;
    }
    *message = NOTHING_THROWN;
    return nullptr;
}
} // namespace

TEST(AzureStoreScriptedTest, StatusesAndCodesMapAsTheStoreDefines)
{
    struct Case
    {
        std::string what;
        std::function<void(ScriptedHttpServer::Exchange&)> answer;
        std::function<void(AzureStoreFace&)> call;
        std::string message;
        bool objectStoreException;
        bool retriable;
    };
    char scratch[16];
    BasicMutableBuffer buffer(scratch, sizeof scratch);
    const MemRange data(scratch, 4);
    auto put = [&](AzureStoreFace& s) { s.PutObject("ctr", "k", data, ObjectStoreRetryStrategy::NoRetry); };
    auto get = [&](uint64_t offset)
    { return [&, offset](AzureStoreFace& s) { s.GetObject("ctr", "k", &buffer, offset, {}); }; };
    const std::vector<Case> cases = {
        {"a container being deleted",
         [](auto& x)
         {
             if (x.method == "HEAD")
                 x.Respond(404, {{"x-ms-error-code", "ContainerNotFound"}});
             else
                 x.Respond(409, {}, ErrorBody("ContainerBeingDeleted"));
         },
         [](AzureStoreFace& s) { s.CreateBucket("ctr", ""); },
         "Cannot create bucket because it's currently being deleted.", true, true},
        {"a blob too large", [](auto& x) { x.Respond(413, {}, ErrorBody("RequestBodyTooLarge")); }, put,
         "Blob too large!", false, false},
        {"a 500 without a code", [](auto& x) { x.Respond(500, {}, "oops"); }, put,
         "Azure error: ! Details: HTTP 500; http error code: 500", true, true},
        {"a 503 with a code", [](auto& x) { x.Respond(503, {}, ErrorBody("ServerBusy", "busy")); }, put,
         "Azure error: ServerBusy! Details: busy; HTTP 503; http error code: 503", true, true},
        {"a 403 of any code", [](auto& x) { x.Respond(403, {}, ErrorBody("AuthorizationPermissionMismatch")); },
         [](AzureStoreFace& s) { s.DeleteObject("ctr", "k"); }, "AuthorizationPermissionMismatch", true, true},
        {"an account being created", [](auto& x) { x.Respond(409, {}, ErrorBody("AccountBeingCreated")); },
         [](AzureStoreFace& s) { s.DeleteObject("ctr", "k"); }, "AccountBeingCreated", true, true},
        {"a 404 in an operation without a key", [](auto& x) { x.Respond(404, {}, ErrorBody("Whatever")); },
         [](AzureStoreFace& s) { s.ListObjects("ctr", "", nullptr); }, "Object not found!", true, false},
        {"a whole blob answered to a read at an offset", [](auto& x) { x.Respond(200, {}, std::string(100, 'z')); },
         get(10), "Azure error: ! Details: The answer is not the range asked for; http error code: 200", true, true},
        {"a range that starts elsewhere",
         [](auto& x) {
             x.Respond(206, {{"Content-Range", "bytes 0-15/100"}}, std::string(16, 'z'));
         },
         get(10), "Azure error: ! Details: The answer is not the range asked for; http error code: 206", true, true},
        {"a range longer than asked for",
         [](auto& x) {
             x.Respond(206, {{"Content-Range", "bytes 10-49/100"}}, std::string(40, 'z'));
         },
         get(10), "Azure error: ! Details: The answer is longer than the range asked for; http error code: 206", true,
         true},
        {"an error body with an entity bomb",
         [](auto& x)
         {
             x.Respond(500, {},
                       "<?xml version=\"1.0\"?><!DOCTYPE Error [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                       "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                       "<Error><Code>&c;</Code><Message>&c;</Message></Error>");
         },
         put, "Azure error: ! Details: HTTP 500; http error code: 500", true, true},
        {"an error body naming an external DTD",
         [](auto& x)
         {
             x.Respond(500, {},
                       "<?xml version=\"1.0\"?><!DOCTYPE Error SYSTEM \"http://127.0.0.1:9/evil.dtd\">"
                       "<Error><Code>&ext;</Code><Message>m</Message></Error>");
         },
         put, "Azure error: ! Details: m; HTTP 500; http error code: 500", true, true},
    };
    for (const Case& c : cases)
    {
        ScriptedHttpServer server(c.answer);
        AzureStoreHarness harness(LocalAzureConfig(server.Url() + "/devstoreaccount1"));
        std::string message;
        const ObjectStoreException* e = Caught([&] { c.call(*harness.store); }, &message);
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(e != nullptr, c.objectStoreException) << c.what;
        if (e)
        {
            EXPECT_EQ(e->IsRetriable(), c.retriable) << c.what;
        }
    }
}

TEST(AzureStoreScriptedTest, ReadsFromTheStartMayComeWholeAndAreCutToTheBuffer)
{
    ScriptedHttpServer server([](auto& x) { x.Respond(200, {}, "0123456789abcdef"); });
    AzureStoreHarness harness(LocalAzureConfig(server.Url() + "/devstoreaccount1"));
    char memory[8];
    BasicMutableBuffer buffer(memory, sizeof memory);
    EXPECT_EQ(harness.store->GetObject("ctr", "k", &buffer, 0, {}).ToString(), "01234567");
}

TEST(AzureStoreScriptedTest, DeleteBucketPagesPastAnEmptyPageBeforeItDeletes)
{
    std::atomic<int> deletes{0};
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& x)
        {
            if (x.method == "HEAD")
                return x.Respond(200);
            if (x.method == "DELETE")
            {
                ++deletes;
                return x.Respond(202);
            }
            // The first page is empty but names a marker; the blob is on the second.
            const bool second = x.target.find("marker=m1") != std::string::npos;
            x.Respond(200, {},
                      std::string("<?xml version=\"1.0\"?><EnumerationResults><Blobs>") +
                          (second ? "<Blob><Name>other/blob</Name><Properties><Last-Modified>Fri, 01 Jan 2021 "
                                    "00:00:00 GMT</Last-Modified><Content-Length>1</Content-Length></Properties>"
                                    "</Blob>"
                                  : "") +
                          "</Blobs><NextMarker>" + (second ? "" : "m1") + "</NextMarker></EnumerationResults>");
        });
    AzureStoreHarness harness(LocalAzureConfig(server.Url() + "/devstoreaccount1"));
    EXPECT_EQ(ThrownMessage([&] { harness.store->DeleteBucket("ctr", "vol"); }), "Bucket is not empty!");
    EXPECT_EQ(deletes.load(), 0);
    // The flag follows the marker, not the item count.
    ListObjectsContext context;
    EXPECT_TRUE(harness.store->ListObjects("ctr", "", &context).empty());
    EXPECT_TRUE(context.truncated);
    EXPECT_EQ(context.marker, "m1");
    const auto page = harness.store->ListObjects("ctr", "", &context);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].lastModified.time_since_epoch(), std::chrono::seconds(1609459200));
    EXPECT_FALSE(context.truncated);
    EXPECT_TRUE(context.marker.empty());
}

TEST(AzureStoreScriptedTest, AResetEndsAWaitingReadAndTheNextGenerationServes)
{
    std::promise<void> arrived;
    std::atomic<int> reads{0};
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& x)
        {
            if (++reads == 1)
            {
                // Headers and a part of the body, then nothing until the client goes.
                x.SendRaw("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-15/16\r\nContent-Length: 16\r\n\r\n0123");
                arrived.set_value();
                return x.WaitForClientClose();
            }
            x.Respond(206, {{"Content-Range", "bytes 0-15/16"}}, "0123456789abcdef");
        });
    AzureStoreHarness harness(LocalAzureConfig(server.Url() + "/devstoreaccount1"));
    char memory[16];
    BasicMutableBuffer buffer(memory, sizeof memory);
    auto read = std::async(std::launch::async, [&]
                           { return ThrownMessage([&] { harness.store->GetObject("ctr", "k", &buffer, 0, {}); }); });
    arrived.get_future().wait();
    harness.store->ResetConnections();
    EXPECT_EQ(read.get(), "Connection was reset, retrying on new connection.");
    EXPECT_EQ(harness.store->GetObject("ctr", "k", &buffer, 0, {}).ToString(), "0123456789abcdef");
}

TEST(AzureStoreScriptedTest, ABrokenUploadIsMadeOnceInTheCloud)
{
    std::atomic<int> puts{0};
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& x)
        {
            ++puts;
            x.Abort();
        });
    AzureStoreHarness harness(LocalAzureConfig(server.Url() + "/devstoreaccount1"));
    const char data[] = "data";
    const std::string message = ThrownMessage(
        [&] { harness.store->PutObject("ctr", "k", MemRange(data, 4), ObjectStoreRetryStrategy::NoRetry); });
    EXPECT_EQ(message.rfind("Azure error: ! Details: ", 0), 0u) << message;
    EXPECT_NE(message.find("; inner code: " + std::to_string(ECONNRESET)), std::string::npos) << message;
    EXPECT_NE(message.find("; response present: 0"), std::string::npos) << message;
    EXPECT_EQ(puts.load(), 1);
}

// The emulator's fixed address: the test runs of this machine take turns on it (FixedPortLock); a port
// another program holds is a missing peer.
TEST(AzureEmulatedStoreTest, ABrokenUploadIsRepeatedTenTimesOnTheEmulator)
{
    FixedPortLock portLock(10000);
    std::atomic<int> puts{0};
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& x)
        {
            ++puts;
            x.Abort();
        },
        10000);
    if (!server.Bound())
        VELOR_PEER_MISSING("port 10000 is taken: the emulated store cannot be tested");
    // The emulator ignores the provider configuration.
    AzureStoreHarness harness(LocalAzureConfig("https://unused.example"), AzureStore::StorageType::Emulated);
    const char data[] = "data";
    const std::string message = ThrownMessage(
        [&] { harness.store->PutObject("ctr", "k", MemRange(data, 4), ObjectStoreRetryStrategy::NoRetry); });
    EXPECT_NE(message.find("; inner code: " + std::to_string(ECONNRESET)), std::string::npos) << message;
    EXPECT_EQ(puts.load(), static_cast<int>(AzureStore::MAX_UPLOAD_ATTEMPTS));
}

TEST(AzureBridgeTest, ThePoolIsSizedOnce)
{
    AzureLowLevelHelper::InitApi(AzureStore::THREAD_POOL_SIZE);
    AzureLowLevelHelper::InitApi(AzureStore::THREAD_POOL_SIZE);
    EXPECT_EQ(ThrownMessage([] { AzureLowLevelHelper::InitApi(64); }), "The Azure SDK thread pool is not resizable!");
    AzureLowLevelHelper::InitApi(AzureStore::THREAD_POOL_SIZE);
}

TEST(AzureBridgeTest, TimesCountSecondsIn64Bits)
{
    struct Case
    {
        std::string text;
        int64_t seconds;
    };
    const std::vector<Case> cases = {
        {"Fri, 01 Jan 2021 00:00:00 GMT", 1609459200},
        {"Sun, 01 Jan 2040 00:00:00 GMT", 2208988800},
        {"not a date", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Azure::ParseRfc1123Seconds(c.text), c.seconds) << c.text;
    const ObjectInfo info = AzureLowLevelHelper::CreateObjectInfo("k", 2208988800, 5);
    EXPECT_EQ(info.lastModified.time_since_epoch().count(), 2208988800LL * 1000000);
    EXPECT_EQ(info.size, 5u);
}

TEST(AzureBridgeTest, TheStoreAnswersWhatItDoesNotSupport)
{
    ScriptedHttpServer server([](auto& x) { x.Respond(500); });
    ObjectStoreProviderConfig config = LocalAzureConfig(server.Url() + "/devstoreaccount1");
    config.region = "westeurope";
    AzureStoreHarness harness(config);
    EXPECT_EQ(ThrownMessage([&] { harness.store->ChangedRemoteCacheConfiguration(std::nullopt); }),
              "This operation is not implemented.");
    harness.store->ChangeConcurrency(ObjectStoreConcurrency{1, 1});
    const ConnectionParams params = harness.store->GetConnectionParams();
    const ConnectionParams expected = {{"accessKeyId", "devstoreaccount1"},
                                       {"secretKey", Azure::StorageAccount::DEVELOPMENT_KEY},
                                       {"serverAccessKeyId", "devstoreaccount1"},
                                       {"serverSecretKey", Azure::StorageAccount::DEVELOPMENT_KEY},
                                       {"provider", "azure"},
                                       {"region", "westeurope"},
                                       {"endpoint", server.Url() + "/devstoreaccount1"},
                                       {"protocol", "http"}};
    EXPECT_EQ(params, expected);
    EXPECT_EQ(harness.store->GetStoreType(), ObjectStore::Azure);
}

TEST(AzureStoreScriptedTest, AFailedSetUpLeavesNoClientUntilAGoodConfiguration)
{
    ScriptedHttpServer server(
        [](auto& x) {
            x.Respond(200, {{"Content-Length", "1"}, {"Last-Modified", "Fri, 01 Jan 2021 00:00:00 GMT"}}, "", false);
        });
    const std::string endpoint = server.Url() + "/devstoreaccount1";
    LogCapture capture("", LogLevel::Error);
    AzureStoreHarness harness(LocalAzureConfig(endpoint));
    EXPECT_EQ(harness.store->HeadObject("ctr", "k").size, 1u);
    auto params = [&](const std::string& secret)
    {
        return ConnectionParams{{"provider", "azure"},
                                {"endpoint", endpoint},
                                {"protocol", "http"},
                                {"accessKeyId", Azure::StorageAccount::DEVELOPMENT_ACCOUNT},
                                {"secretKey", secret}};
    };
    EXPECT_EQ(ThrownMessage([&] { harness.store->ChangeConnectionParams(params("not base64!")); }),
              "Malformed Base64 input");
    EXPECT_EQ(capture.Count("Cannot create Azure account: Malformed Base64 input", LogLevel::Error), 1u)
        << capture.All();
    const int before = server.Requests();
    EXPECT_EQ(ThrownMessage([&] { harness.store->HeadObject("ctr", "k"); }), "Access denied!");
    EXPECT_EQ(ThrownMessage([&] { harness.store->ListObjects("ctr", "", nullptr); }), "Access denied!");
    EXPECT_EQ(server.Requests(), before) << "nothing is sent without a client";
    // A reset sets up again with the same (bad) configuration; a good one brings the client back.
    EXPECT_EQ(ThrownMessage([&] { harness.store->ResetConnections(); }), "Malformed Base64 input");
    harness.store->ChangeConnectionParams(params(Azure::StorageAccount::DEVELOPMENT_KEY));
    EXPECT_EQ(harness.store->HeadObject("ctr", "k").size, 1u);
}
