// The S3 client layer: what it sends (checked by botocore's signer on the very requests a server
// received), its presigned URLs, the typing of failures and the answers of the S3 store to the rows a
// real peer cannot produce.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <sstream>

#include "ObjectStore/S3/S3Client.h"
#include "ObjectStore/S3/S3Error.h"
#include "S3TestSupport.h"
#include "ScriptedHttpServer.h"
#include "TestSupport/ThrownMessage.h"
#include "VelorTestPaths.h"

using namespace S3;

namespace
{
const std::string SIGNER = std::string(VELOR_TEST_DATA_DIR) + "/botocore_sigv4.py";

struct Recorder
{
    std::mutex mutex;
    std::vector<ScriptedHttpServer::Exchange> seen;
    void Add(const ScriptedHttpServer::Exchange& exchange)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(exchange);
    }
};

template <class Outcome, class Call> Outcome Wait(Call&& call)
{
    std::promise<Outcome> promise;
    auto future = promise.get_future();
    call([&promise](Outcome&& outcome) { promise.set_value(std::move(outcome)); });
    return future.get();
}

// botocore's line for a request as the server saw it.
std::string BotocoreInput(const ScriptedHttpServer::Exchange& e, const std::string& region, const Credentials& c)
{
    std::string line = "header\t" + e.method + "\thttp://" + e.Header("host") + e.target + "\t" + region + "\t" +
                       c.accessKeyId + "\t" + ToPlainString(c.secretAccessKey) + "\t" + ToPlainString(c.sessionToken) +
                       "\t" + e.Header("x-amz-date");
    static const char* const notSigned[] = {"authorization", "host",   "user-agent",           "accept",
                                            "x-amz-date",    "expect", "x-amz-content-sha256", "x-amz-security-token"};
    for (const auto& [name, value] : e.headers)
    {
        bool skip = false;
        for (const char* n : notSigned)
            skip = skip || name == n;
        if (!skip)
            line += "\t" + name + "=" + value;
    }
    return line + "\n";
}
} // namespace

TEST(S3LayerTest, EveryRequestIsSignedAsBotocoreSignsIt)
{
    Recorder recorder;
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& exchange)
        {
            recorder.Add(exchange);
            if (exchange.method == "GET" && exchange.target.find('?') != std::string::npos)
                return exchange.Respond(200, {},
                                        "<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>");
            if (exchange.method == "GET")
                return exchange.Respond(206, {{"Content-Range", "bytes 5-9/100"}}, "56789");
            exchange.Respond(exchange.method == "DELETE" ? 204 : 200);
        });
    struct Setup
    {
        std::string region;
        Credentials credentials;
    };
    for (const Setup& setup : {Setup{"us-east-1", {"AKIDEXAMPLE", ToSecureString("wJalr/K7MDENG+bPxRfiCY"), {}}},
                               Setup{"eu-west-1", {"ASIATEMP", ToSecureString("s3cr3t"), ToSecureString("tok/en+=")}}})
    {
        recorder.seen.clear();
        ClientConfiguration configuration;
        configuration.region = setup.region;
        configuration.useHttps = false;
        configuration.useVirtualAddressing = false;
        configuration.endpointOverride = "http://" + server.Endpoint() + "/ignored/path";
        S3Client client(configuration, setup.credentials);
        char buffer[5];
        const std::string data = "payload";
        EXPECT_TRUE(Wait<GetObjectOutcome>([&](auto done)
                                           { client.GetObjectAsync("bkt", "dir/a b+c.bin", 5, buffer, 5, {}, done); })
                        .success);
        EXPECT_TRUE(
            Wait<CallOutcome>(
                [&](auto done)
                { client.PutObjectAsync("bkt", "k/put", data.data(), data.size(), "INTELLIGENT_TIERING", {}, done); })
                .success);
        EXPECT_TRUE(
            Wait<HeadObjectOutcome>([&](auto done) { client.HeadObjectAsync("bkt", "k/head", {}, done); }).success);
        EXPECT_TRUE(Wait<CallOutcome>([&](auto done) { client.DeleteObjectAsync("bkt", "k/del", {}, done); }).success);
        EXPECT_TRUE(Wait<ListObjectsOutcome>([&](auto done)
                                             { client.ListObjectsAsync("bkt", "a b+c/", "a b+c/x y+z", {}, done); })
                        .success);
        EXPECT_TRUE(
            Wait<CallOutcome>([&](auto done) { client.CreateBucketAsync("newbkt", "eu-west-1", done); }).success);
        EXPECT_TRUE(Wait<CallOutcome>([&](auto done) { client.DeleteBucketAsync("newbkt", done); }).success);

        ASSERT_EQ(recorder.seen.size(), 7u);
        std::string input;
        for (const auto& exchange : recorder.seen)
            input += BotocoreInput(exchange, setup.region, setup.credentials);
        const std::string expected = RunPython(SIGNER, input);
        ASSERT_FALSE(expected.empty()) << "botocore did not run";
        std::istringstream lines(expected);
        for (const auto& exchange : recorder.seen)
        {
            std::string line;
            std::getline(lines, line);
            EXPECT_EQ(exchange.Header("authorization"), line) << exchange.method << " " << exchange.target;
            EXPECT_EQ(exchange.Header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
            EXPECT_EQ(exchange.Header("user-agent"), "APN/1.0 Nimbrel/1.0 Nimbrel/3.7");
            EXPECT_EQ(exchange.Header("x-amz-security-token"), ToPlainString(setup.credentials.sessionToken));
        }
        const auto& get = recorder.seen[0];
        EXPECT_EQ(get.target, "/bkt/dir/a%20b%2Bc.bin");
        EXPECT_EQ(get.Header("range"), "bytes=5-9");
        EXPECT_EQ(std::string(buffer, 5), "56789");
        EXPECT_EQ(recorder.seen[1].Header("x-amz-storage-class"), "INTELLIGENT_TIERING");
        EXPECT_EQ(recorder.seen[1].Header("content-type"), "application/octet-stream");
        EXPECT_EQ(recorder.seen[1].body, data);
        EXPECT_EQ(recorder.seen[4].target, "/bkt?marker=a%20b%2Bc%2Fx%20y%2Bz&prefix=a%20b%2Bc%2F");
        EXPECT_EQ(recorder.seen[5].Header("x-amz-acl"), "private");
        EXPECT_NE(recorder.seen[5].body.find("<LocationConstraint>eu-west-1</LocationConstraint>"), std::string::npos);
    }
}

TEST(S3LayerTest, PresignedUrlsMatchBotocoresQuerySigner)
{
    struct Case
    {
        std::string host, path, region, key, secret, token, date;
        int64_t expires;
    };
    const std::vector<Case> cases = {
        {"examplebucket.s3.amazonaws.com", "/test.txt", "us-east-1", "AKIAIOSFODNN7EXAMPLE",
         "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "", "20130524T000000Z", 86400},
        {"127.0.0.1:9000", "/b/dir/a b+c.bin", "eu-west-1", "ASIA", "s", "tok/en+=", "20260101T120000Z", 604800},
        {"s3.amazonaws.com", "/b/k", "us-east-1", "AK", "SK", "", "20261217T050000Z", 3600},
    };
    std::string input;
    for (const Case& c : cases)
        input += "query\tGET\thttps://" + c.host + S3Signer::UriEncode(c.path, true) + "\t" + c.region + "\t" + c.key +
                 "\t" + c.secret + "\t" + c.token + "\t" + c.date + "\t" + std::to_string(c.expires) + "\n";
    const std::string expected = RunPython(SIGNER, input);
    ASSERT_FALSE(expected.empty()) << "botocore did not run";
    std::istringstream lines(expected);
    for (const Case& c : cases)
    {
        SignedRequest request{"GET", c.host, c.path, {}, {}};
        const std::string url = S3Signer::Presign(
            request, "https", {c.key, ToSecureString(c.secret), ToSecureString(c.token)}, c.region, c.date, c.expires);
        std::vector<std::string> parts;
        std::istringstream query(url.substr(url.find('?') + 1));
        for (std::string part; std::getline(query, part, '&');)
            parts.push_back(part);
        std::sort(parts.begin(), parts.end());
        std::string joined;
        for (const auto& part : parts)
            joined += (joined.empty() ? "" : "&") + part;
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(joined, line) << c.path;
        EXPECT_EQ(url.rfind("https://" + c.host + S3Signer::UriEncode(c.path, true) + "?", 0), 0u) << url;
    }
    EXPECT_NE(expected.find("X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404"),
              std::string::npos);
    SignedRequest request{"GET", "h", "/b/k", {}, {}};
    for (int64_t bad : {int64_t(0), int64_t(-1), int64_t(604801)})
        EXPECT_THROW(
            S3Signer::Presign(request, "https", {"AK", ToSecureString("SK"), {}}, "us-east-1", "20260101T000000Z", bad),
            InvalidArgumentException)
            << bad;
}

TEST(S3LayerTest, NamesOfErrorTypes)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {19, "SLOW_DOWN(19)"},
        {99, "NETWORK_CONNECTION(99)"},
        {133, "NO_SUCH_KEY(133)"},
        {57, "(57)"},
        {128, "(128)"},
        {0, "INCOMPLETE_SIGNATURE(0)"},
        {100, "UNKNOWN(100)"},
        {136, "OBJECT_NOT_IN_ACTIVE_TIER(136)"},
        {24, "REQUEST_TIMEOUT(24)"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(S3ErrorToString(static_cast<S3Errors>(value)), text);

    EXPECT_EQ(StorageClassFromString("standard"), StorageClass::Standard);
    EXPECT_EQ(StorageClassFromString("intelligentTiering"), StorageClass::IntelligentTiering);
    EXPECT_EQ(ThrownMessage([] { StorageClassFromString("Standard"); }), "Unknown storage class: Standard");
    EXPECT_EQ(ThrownMessage([] { StorageClassToString(static_cast<StorageClass>(7)); }), "Unknown storage class");
    EXPECT_EQ(ToAwsStorageClass(StorageClass::IntelligentTiering), "INTELLIGENT_TIERING");
    EXPECT_EQ(StorageClassToString(StorageClass::Standard), "standard");

    EXPECT_EQ(S3Endpoint::ForRegion("us-east-1"), "s3.amazonaws.com");
    EXPECT_EQ(S3Endpoint::ForRegion("eu-west-1"), "s3.eu-west-1.amazonaws.com");
    EXPECT_EQ(S3Endpoint::ForRegion("cn-north-1"), "s3.cn-north-1.amazonaws.com.cn");
    EXPECT_EQ(S3Endpoint::ForRegion("fips-us-gov-west-1"), "s3-fips-us-gov-west-1.amazonaws.com");
    EXPECT_EQ(S3Endpoint::ForRegion(""), "s3.amazonaws.com");
    EXPECT_EQ(EndpointHost("https://user@minio.local:9000/base?x"), "minio.local:9000");
    EXPECT_EQ(EndpointHost("10.0.0.1:80"), "10.0.0.1:80");
}

TEST(S3LayerTest, SlowDownIsNamedAlikeInAnyCaseAndEveryStoreErrorIsRetriable)
{
    S3Error unknown;
    unknown.type = S3Errors::UNKNOWN;
    unknown.exceptionName = "sLoWdOwN";
    unknown.message = "Please reduce your request rate.";
    unknown.responseCode = 503;
    unknown.responseHeaders = {{"x-amz-request-id", "1"}};
    const S3StoreException slow(unknown);
    EXPECT_EQ(slow.GetError().type, S3Errors::SLOW_DOWN);
    EXPECT_EQ(slow.GetError().exceptionName, "SlowDown");
    EXPECT_EQ(slow.GetError().responseCode, -1);
    EXPECT_TRUE(slow.GetError().responseHeaders.empty());
    EXPECT_TRUE(slow.GetError().shouldRetry);
    EXPECT_STREQ(slow.what(), "Please reduce your request rate.");
    EXPECT_TRUE(slow.IsRetriable());

    unknown.exceptionName = "SlowDownNow";
    EXPECT_EQ(S3StoreException(unknown).GetError().type, S3Errors::UNKNOWN);
    S3Error denied;
    denied.type = S3Errors::ACCESS_DENIED;
    denied.exceptionName = "SlowDown";
    EXPECT_EQ(S3StoreException(denied).GetError().type, S3Errors::ACCESS_DENIED);
    EXPECT_TRUE(S3StoreException(denied).IsRetriable());
}

TEST(S3LayerTest, DetailsTextRedactsSecretHeaders)
{
    S3Error error;
    error.type = S3Errors::ACCESS_DENIED;
    error.exceptionName = "AccessDenied";
    error.message = "m";
    error.responseCode = 403;
    error.responseHeaders = {{"authorization", "AWS4 secret"},
                             {"set-cookie", "session=1"},
                             {"x-amz-request-id", "r"},
                             {"x-amz-security-token", "tok"}};
    EXPECT_EQ(S3Store::GetS3ExceptionDetails(S3StoreException(error)),
              "S3 error: ACCESS_DENIED(15)! Details: exceptionName == \"AccessDenied\"; message == \"m\"; "
              "shouldRetry: False; httpCode: 403; responseHeaders:     'authorization' == '<redacted>'    "
              "'set-cookie' == '<redacted>'    'x-amz-request-id' == 'r'    'x-amz-security-token' == '<redacted>'");
    S3Error network;
    network.type = S3Errors::NETWORK_CONNECTION;
    network.message = "curlCode: 7, refused";
    network.shouldRetry = true;
    EXPECT_EQ(S3Store::GetS3ExceptionDetails(S3StoreException(network)),
              "S3 error: NETWORK_CONNECTION(99)! Details: exceptionName == \"\"; message == \"curlCode: 7, refused\"; "
              "shouldRetry: True");
}

namespace
{
// One scripted answer per request target (the first path segment after the bucket names the row).
struct Row
{
    std::string name;
    std::function<void(ScriptedHttpServer::Exchange&)> answer;
};

std::string ErrorBody(const std::string& code, const std::string& message = "msg")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" + message +
           "</Message></Error>";
}
} // namespace

TEST(S3LayerTest, TheStoreTypesEveryFailureRow)
{
    // The probe object of a prefix tells whether "the bucket exists" for the probing rows.
    std::map<std::string, std::function<void(ScriptedHttpServer::Exchange&)>> rows = {
        {"nosuchkey", [](auto& e) { e.Respond(404, {}, ErrorBody("NoSuchKey")); }},
        {"nosuchbucket", [](auto& e) { e.Respond(404, {}, ErrorBody("NoSuchBucket")); }},
        {"denied", [](auto& e) { e.Respond(403, {}, ErrorBody("AccessDenied")); }},
        {"bare403",
         [](auto& e) {
             e.Respond(403, {{"Content-Length", "0"}}, "");
         }},
        {"signature", [](auto& e) { e.Respond(403, {}, ErrorBody("SignatureDoesNotMatch")); }},
        {"signaturecase", [](auto& e) { e.Respond(403, {}, ErrorBody("signaturedoesnotmatch")); }},
        {"badkey", [](auto& e) { e.Respond(403, {}, ErrorBody("InvalidAccessKeyId")); }},
        {"slowdown", [](auto& e) { e.Respond(503, {}, ErrorBody("SlowDown")); }},
        {"slowdownupper", [](auto& e) { e.Respond(503, {}, ErrorBody("SLOWDOWN")); }},
        {"whole", [](auto& e) { e.Respond(200, {}, "0123456789"); }},
        {"elsewhere",
         [](auto& e) {
             e.Respond(206, {{"Content-Range", "bytes 0-3/10"}}, "0123");
         }},
        {"pastend", [](auto& e) { e.Respond(416, {}, ErrorBody("InvalidRange")); }},
        {"resetbody",
         [](auto& e)
         {
             e.SendRaw("HTTP/1.1 206 Partial\r\nContent-Range: bytes 4-7/10\r\nContent-Length: 4\r\n\r\n4");
             e.Reset();
         }},
        {"bomb",
         [](auto& e)
         {
             e.Respond(500, {},
                       "<?xml version=\"1.0\"?><!DOCTYPE Error [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                       "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
                       "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><Error><Code>&d;</Code><Message>&d;</Message></Error>");
         }},
        {"external",
         [](auto& e)
         {
             e.Respond(500, {},
                       "<?xml version=\"1.0\"?><!DOCTYPE Error SYSTEM \"http://192.0.2.1/evil.dtd\"><Error><Code>&ext;"
                       "</Code><Message></Message></Error>");
         }},
    };
    std::mutex mutex;
    std::set<std::string> probes; // probe keys that exist
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& e)
        {
            const std::string path = e.target.substr(0, e.target.find('?'));
            if (path.find(".velor_") != std::string::npos)
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Prefixes starting with "gone" have no bucket; the others get their probe written.
                if (path.find("/bkt/gone") == 0 || path.find("/nobkt/") == 0)
                    return e.Respond(404, {}, ErrorBody("NoSuchBucket"));
                if (e.method == "PUT")
                    probes.insert(path);
                return probes.count(path) ? e.Respond(200) : e.Respond(404, {{"Content-Length", "0"}}, "");
            }
            const std::string row = path.substr(path.rfind('/') + 1);
            auto found = rows.find(row);
            if (found == rows.end())
                return e.Respond(404, {{"Content-Length", "0"}}, "");
            found->second(e);
        });
    S3StoreHarness harness(LocalS3Config(server.Endpoint()));
    auto& store = *harness.store;

    struct Case
    {
        std::string key;
        std::string bucket;
        std::string expected; // exception text ("" for the S3 details text of an auth failure)
        bool retriable;
    };
    auto get = [&](const std::string& bucket, const std::string& key, uint64_t offset = 4)
    {
        std::string memory(4, '#');
        BasicMutableBuffer buffer(memory.data(), memory.size());
        return store.GetObject(bucket, key, &buffer, offset, GetObjectOptions()).ToString();
    };
    const std::vector<Case> cases = {
        {"p/nosuchkey", "bkt", "Object not found!", false},
        {"p/nosuchbucket", "bkt", "Bucket not found!", true},
        {"p/denied", "bkt", "Object not found!", false}, // the bucket answers its probe
        {"gone/denied", "bkt", "AUTH", true},            // the bucket is missing
        {"gone/bare403", "bkt", "AUTH", true},
        {"p/missing", "bkt", "Object not found!", false}, // a bodiless 404, the probe finds the bucket
        {"gone/missing", "bkt", "Bucket not found!", true},
        {"p/signature", "bkt", "AUTH", true},
        {"p/signaturecase", "bkt", "", true},
        {"p/badkey", "bkt", "AUTH", true},
        {"p/slowdown", "bkt", "msg", true},
        {"p/whole", "bkt", "The server answered a ranged read with the whole object", true},
        {"p/elsewhere", "bkt", "The answer's Content-Range does not start at the offset asked for", true},
        {"p/resetbody", "bkt", "RESET", true},
        {"p/bomb", "bkt", "EMPTY", true},
        {"p/external", "bkt", "EMPTY", true},
    };
    for (const Case& c : cases)
    {
        try
        {
            get(c.bucket, c.key);
            ADD_FAILURE() << c.key << " did not fail";
        }
        catch (const ObjectStoreException& e)
        {
            const std::string text = GetExceptionInnerWhat(e);
            EXPECT_EQ(e.IsRetriable(), c.retriable) << c.key;
            if (c.expected == "AUTH")
            {
                EXPECT_NE(dynamic_cast<const ObjectStoreAuthException*>(&e), nullptr) << c.key << ": " << text;
                EXPECT_EQ(text.rfind("S3 error: ", 0), 0u) << text;
            }
            else if (c.expected == "RESET" || c.expected == "EMPTY" || c.expected.empty())
            {
                ASSERT_NE(dynamic_cast<const S3StoreException*>(&e), nullptr) << c.key << ": " << text;
                const auto& error = dynamic_cast<const S3StoreException&>(e).GetError();
                if (c.expected == "RESET")
                    EXPECT_EQ(error.type, S3Errors::NETWORK_CONNECTION) << text;
                if (c.expected == "EMPTY")
                {
                    EXPECT_EQ(error.exceptionName, "") << c.key;
                    EXPECT_EQ(error.message, "") << c.key;
                }
                if (c.expected.empty())
                    EXPECT_EQ(error.exceptionName, "signaturedoesnotmatch");
            }
            else
                EXPECT_EQ(text, c.expected) << c.key;
        }
    }
    // A read at or past the end answers an empty range; a 200 from offset 0 is cut to the buffer.
    EXPECT_EQ(get("bkt", "p/pastend"), "");
    EXPECT_EQ(get("bkt", "p/whole", 0), "0123");
    {
        std::string memory(4, '#');
        BasicMutableBuffer buffer(memory.data(), memory.size());
        try
        {
            store.GetObject("bkt", "p/slowdownupper", &buffer, 0, GetObjectOptions());
            ADD_FAILURE();
        }
        catch (const S3StoreException& e)
        {
            EXPECT_EQ(e.GetError().type, S3Errors::SLOW_DOWN);
        }
    }
    // Writes: auth first, a missing bucket, then the rest.
    const std::string data = "x";
    EXPECT_EQ(ThrownMessage([&] { store.PutObject("bkt", "p/nosuchbucket", MemRange(data.data(), 1), {}); }),
              "Bucket not found!");
    try
    {
        store.PutObject("bkt", "p/signature", MemRange(data.data(), 1), {});
        ADD_FAILURE();
    }
    catch (const ObjectStoreAuthException& e)
    {
        EXPECT_EQ(GetExceptionWrapper(e).GetArguments(), (std::vector<std::string>{"PutObject", "p/signature"}));
    }
    // The probe: a missing bucket answers false, an existing one writes its probe once.
    EXPECT_FALSE(store.BucketExists("nobkt", "x"));
    EXPECT_TRUE(store.BucketExists("bkt", "fresh"));
    EXPECT_EQ(probes.count("/bkt/fresh/.velor_00000000-0000-0000-0000-000000000000"), 1u);
    EXPECT_TRUE(store.BucketExists("bkt", ""));
    EXPECT_EQ(probes.count("/bkt/.velor_00000000-0000-0000-0000-000000000000"), 1u);
}

TEST(S3LayerTest, AResetStopsAStalledReadAndTheNextReadUsesANewClient)
{
    std::promise<void> stalled;
    std::atomic<int> reads{0};
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& e)
        {
            if (reads++ == 0)
            {
                e.SendRaw("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-3/4\r\nContent-Length: 4\r\n\r\n0");
                stalled.set_value();
                return e.WaitForClientClose();
            }
            e.Respond(206, {{"Content-Range", "bytes 0-3/4"}}, "0123");
        });
    S3StoreHarness harness(LocalS3Config(server.Endpoint()));
    std::string first(4, '#'), second(4, '#');
    BasicMutableBuffer firstBuffer(first.data(), 4), secondBuffer(second.data(), 4);
    auto pending = std::async(std::launch::async,
                              [&] { return harness.store->GetObject("b", "k", &firstBuffer, 0, GetObjectOptions()); });
    stalled.get_future().wait();
    harness.store->ResetConnections();
    EXPECT_EQ(ThrownMessage([&] { pending.get(); }), "Connection was reset, retrying on new connection.");
    EXPECT_EQ(harness.store->GetObject("b", "k", &secondBuffer, 0, GetObjectOptions()).ToString(), "0123");
}

TEST(S3LayerTest, WithoutKeysNothingIsSent)
{
    ScriptedHttpServer server([](ScriptedHttpServer::Exchange& e) { e.Respond(200); });
    {
        S3StoreHarness harness(LocalS3Config(server.Endpoint(), "", ""));
        try
        {
            harness.store->HeadObject("b", "k");
            ADD_FAILURE();
        }
        catch (const ObjectStoreAuthException& e)
        {
            EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), "No S3 credentials provided");
            EXPECT_TRUE(e.IsRetriable());
        }
    }
    {
        S3StoreHarness harness(LocalS3Config(server.Endpoint(), "AKONLY", ""));
        EXPECT_THROW(harness.store->HeadObject("b", "k"), ObjectStoreAccessDeniedException);
    }
    EXPECT_EQ(server.Requests(), 0);
}

TEST(S3LayerTest, RotatedKeysReachTheSigner)
{
    std::mutex mutex;
    std::vector<std::string> authorizations;
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& e)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                authorizations.push_back(e.Header("authorization"));
            }
            e.Respond(200, {{"Content-Length", "3"}, {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}, "", false);
        });
    S3StoreHarness harness(LocalS3Config(server.Endpoint(), "AKOLD", "old"));
    const ObjectInfo info = harness.store->HeadObject("b", "dir/k");
    EXPECT_EQ(info.key, "dir/k");
    EXPECT_EQ(info.size, 3u);
    EXPECT_EQ(info.lastModified.time_since_epoch().count(), 1445412480000000);
    ConnectionParams params = harness.store->GetConnectionParams();
    for (auto& [key, value] : params)
    {
        if (key == "accessKeyId" || key == "serverAccessKeyId")
            value = "AKNEW";
        if (key == "secretKey" || key == "serverSecretKey")
            value = "new";
    }
    harness.store->ChangeConnectionParams(params);
    harness.store->HeadObject("b", "dir/k");
    ASSERT_EQ(authorizations.size(), 2u);
    EXPECT_NE(authorizations[0].find("Credential=AKOLD/"), std::string::npos);
    EXPECT_NE(authorizations[1].find("Credential=AKNEW/"), std::string::npos);
}

TEST(S3LayerTest, ConnectionParamsInOrder)
{
    ObjectStoreProviderConfig config = LocalS3Config("");
    config.provider = "aws";
    config.region = "eu-west-1";
    config.virtualAddressing = true;
    S3StoreHarness harness(config);
    const ConnectionParams expected = {{"objectStoreCredentialsType", "iam"},
                                       {"accessKeyId", "S3RVER"},
                                       {"secretKey", "S3RVER"},
                                       {"serverAccessKeyId", "S3RVER"},
                                       {"serverSecretKey", "S3RVER"},
                                       {"provider", "aws"},
                                       {"region", "eu-west-1"},
                                       {"protocol", "http"},
                                       {"endpoint", "s3.eu-west-1.amazonaws.com"},
                                       {"virtualAddressing", "true"}};
    EXPECT_EQ(harness.store->GetConnectionParams(), expected);
    EXPECT_EQ(harness.store->GetStoreType(), ObjectStore::S3);
}
