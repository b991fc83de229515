// The HTTP store against a scripted server on 127.0.0.1: answers to ranged reads, HEAD requests and size
// probes, the remote cache's host override, resets, the settings gate, TLS and what reaches the logs.

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "ObjectStore/HttpStore/HttpStore.h"
#include "ObjectStore/HttpStore/S3HttpErrorHandler.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "Platform/CaCertificates.h"
#include "ScriptedHttpServer.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
using HttpStoreFace = ActorFace<BlockingCall, HttpObjectStore, ObjectStoreConfig, RemoteCacheControl>;

Config::SettingList ExternalFiles(Config::OptionalBoolean value)
{
    return {Config::Setting("FileSystem.ExternalFilesEnabled", static_cast<uint32_t>(value))};
}

class HttpStoreHarness
{
public:
    explicit HttpStoreHarness(Config::SettingList settings = ExternalFiles(Config::OptionalBoolean::True),
                              std::optional<RemoteCacheConfiguration> remoteCache = std::nullopt,
                              uint32_t downloads = 4, const std::string& name = "HttpStore")
    {
        configManager = system.CreateActorOf("ConfigManager", [=] { return new ConfigManagerDouble(settings); });
        actor = system.CreateActorOf(
            name,
            [=, this] {
                return raw = new HttpStore({downloads, 2}, TcpProxyConfig(), remoteCache, true, configManager);
            });
        store = std::make_unique<HttpStoreFace>(actor);
    }
    ~HttpStoreHarness()
    {
        store.reset();
        system.Destroy(30);
    }

    ActorSystem system;
    std::shared_ptr<ActorRefBase> configManager;
    std::shared_ptr<ActorRefBase> actor;
    HttpStore* raw = nullptr;
    std::unique_ptr<HttpStoreFace> store;
};

struct Failure
{
    std::string message;
    bool objectStoreException = false;
    bool retriable = false;
    int status = 0;
};

template <class F> Failure Caught(F&& f)
{
    try
    {
        f();
    }
    catch (const HttpStoreClientException& e)
    {
        return {GetExceptionInnerWhat(e), true, e.IsRetriable(), e.GetStatusCode()};
    }
    catch (const ObjectStoreException& e)
    {
        return {GetExceptionInnerWhat(e), true, e.IsRetriable()};
    }
    catch (const std::exception& e)
    {
        return {GetExceptionInnerWhat(e)};
    }
    return {NOTHING_THROWN};
}

using Answer = std::function<void(ScriptedHttpServer::Exchange&)>;
} // namespace

TEST(HttpStoreTest, RangedReadsReturnOnlyTheBytesAtTheOffsetAndNeverPastTheBuffer)
{
    struct Case
    {
        std::string what;
        uint64_t offset;
        Answer answer;
        std::string expected; // the bytes returned, or the start of the failure's text
        bool fails;
    };
    const std::string object = "0123456789abcdefghij";
    const std::vector<Case> cases = {
        {"a 206 at the offset", 4,
         [&](auto& x) {
             x.Respond(206, {{"Content-Range", "bytes 4-11/20"}}, object.substr(4, 8));
         },
         "456789ab", false},
        {"a 200 at offset 0, longer than the buffer, is cut at the buffer", 0,
         [&](auto& x) { x.Respond(200, {}, object); }, "01234567", false},
        {"a short 206 at the end of the object", 16,
         [&](auto& x) {
             x.Respond(206, {{"Content-Range", "bytes 16-19/20"}}, object.substr(16));
         },
         "ghij", false},
        {"a chunked 206 without Content-Length counts the bytes written", 2,
         [&](auto& x)
         {
             x.SendRaw("HTTP/1.1 206 Partial\r\nContent-Range: bytes 2-9/20\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "8\r\n23456789\r\n0\r\n\r\n");
         },
         "23456789", false},
        {"a 200 to a read at an offset is the object's start, not the range", 4,
         [&](auto& x) { x.Respond(200, {}, object); }, "HTTP failure:", true},
        {"a 206 starting elsewhere", 4,
         [&](auto& x) {
             x.Respond(206, {{"Content-Range", "bytes 0-7/20"}}, object.substr(0, 8));
         },
         "HTTP failure:", true},
        {"a 206 without Content-Range", 4, [&](auto& x) { x.Respond(206, {}, object.substr(4, 8)); },
         "HTTP failure:", true},
        {"a long Content-Length with a body cut short", 0,
         [&](auto& x)
         {
             x.SendRaw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123");
             x.Close();
         },
         "HTTP failure:", true},
    };
    const Case* running = nullptr;
    ScriptedHttpServer server([&](ScriptedHttpServer::Exchange& x) { running->answer(x); });
    HttpStoreHarness harness;
    for (const Case& c : cases)
    {
        running = &c;
        std::string memory(8 + 4, '#');
        BasicMutableBuffer buffer(MemRange(memory.data(), 8));
        if (c.fails)
        {
            const Failure failure =
                Caught([&] { harness.store->GetObject(server.Url() + "/o", std::nullopt, &buffer, c.offset, {}); });
            EXPECT_EQ(failure.message.rfind(c.expected, 0), 0u) << c.what << ": " << failure.message;
        }
        else
        {
            const MemRange got = harness.store->GetObject(server.Url() + "/o", std::nullopt, &buffer, c.offset, {});
            EXPECT_EQ(std::string(got.Data(), got.Size()), c.expected) << c.what;
            EXPECT_EQ(got.Data(), memory.data()) << c.what;
        }
        EXPECT_EQ(memory.substr(8), "####") << c.what << ": written past the buffer";
    }
}

TEST(HttpStoreTest, FailuresAndChecksumsFollowTheAnswer)
{
    struct Case
    {
        std::string what;
        Answer answer;
        std::optional<std::string> expectedChecksum;
        std::string message;
        bool retriable;
        int status;
    };
    auto s3Error = [](const std::string& code, const std::string& message)
    { return "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code><Message>" + message + "</Message></Error>"; };
    const std::vector<Case> cases = {
        {"an expired presigned URL, whatever the status",
         [&](auto& x) { x.Respond(400, {}, s3Error("AccessDenied", "Request has expired")); }, std::nullopt,
         "Access Denied - Request has expired", false, 0},
        {"the same message with a full stop is another failure",
         [&](auto& x) { x.Respond(403, {}, s3Error("AccessDenied", "Request has expired.")); }, std::nullopt,
         "HTTP failure:\n    Request:\n        URL: URL\n        Method: GET\n    Response:\n        Code: 403\n"
         "        Body: AccessDenied - Request has expired.",
         false, 403},
        {"a 404 with an S3 body", [&](auto& x) { x.Respond(404, {}, s3Error("NoSuchKey", "gone")); }, std::nullopt,
         "Body: NoSuchKey - gone", false, 404},
        {"a 403 without a body", [&](auto& x) { x.Respond(403); }, std::nullopt, "Body: Access denied", false, 403},
        {"a 500 with an HTML body", [&](auto& x) { x.Respond(500, {}, "<html>oops</html>"); }, std::nullopt,
         "Body: Internal server error", true, 500},
        {"a lower-case root is not read",
         [&](auto& x) { x.Respond(404, {}, "<error><Code>C</Code><Message>M</Message></error>"); }, std::nullopt,
         "Body: Network resource not found", false, 404},
        {"a dropped connection counts as 503", [&](auto& x) { x.Abort(); }, std::nullopt, "Body: Network error", true,
         503},
        {"an expected checksum without an ETag", [&](auto& x) { x.Respond(200, {}, "abcd"); }, std::string("e1"),
         "Failed to get checksum", false, 0},
        {"a checksum differing in case",
         [&](auto& x) {
             x.Respond(200, {{"ETag", "\"E1\""}}, "abcd");
         },
         std::string("e1"), "Expected checksum e1 , actual checksum: E1", false, 0},
        {"the ETag without its quotes matches",
         [&](auto& x) {
             x.Respond(200, {{"ETag", "\"e\"1\""}}, "abcd");
         },
         std::string("e1"), NOTHING_THROWN, false, 0},
    };
    const Case* running = nullptr;
    ScriptedHttpServer server([&](ScriptedHttpServer::Exchange& x) { running->answer(x); });
    HttpStoreHarness harness;
    for (const Case& c : cases)
    {
        running = &c;
        char memory[4];
        BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
        const std::string url = server.Url() + "/o?X-Signature=secret";
        const Failure failure = Caught([&] { harness.store->GetObject(url, c.expectedChecksum, &buffer, 0, {}); });
        std::string expected = c.message;
        const size_t marker = expected.find("URL: URL");
        if (marker != std::string::npos)
            expected.replace(marker, 8, "URL: " + server.Url() + "/o");
        EXPECT_NE(failure.message.find(expected), std::string::npos) << c.what << ": " << failure.message;
        EXPECT_EQ(failure.message.find("secret"), std::string::npos) << c.what;
        EXPECT_EQ(failure.retriable, c.retriable) << c.what;
        EXPECT_EQ(failure.status, c.status) << c.what;
    }
}

TEST(HttpStoreTest, SizeProbesAndHeadsReadTheAnswersHeaders)
{
    struct Case
    {
        std::string what;
        Answer head;
        Answer rangedGet;
        Answer plainGet;
        HttpFileSizeStatus status;
        uint64_t size;
    };
    auto respond = [](int status, std::vector<std::pair<std::string, std::string>> headers = {},
                      std::string body = {}) -> Answer
    { return [=](ScriptedHttpServer::Exchange& x) { x.Respond(status, headers, body); }; };
    auto noBody = [](int status, std::vector<std::pair<std::string, std::string>> headers) -> Answer
    { return [=](ScriptedHttpServer::Exchange& x) { x.Respond(status, headers, {}, false); }; };
    const Answer drop = [](ScriptedHttpServer::Exchange& x) { x.Abort(); };
    const Answer unused = [](ScriptedHttpServer::Exchange& x) { x.Respond(599); };
    const std::vector<Case> cases = {
        {"HEAD 200 with length 0", respond(200), unused, unused, HttpFileSizeStatus::Ok, 0},
        {"HEAD with a length", noBody(200, {{"Content-Length", "5000"}}), unused, unused, HttpFileSizeStatus::Ok, 5000},
        {"HEAD 405, ranged GET 206 with a total", respond(405),
         respond(206, {{"Content-Range", "bytes 0-0/5000"}}, "x"), unused, HttpFileSizeStatus::Ok, 5000},
        {"HEAD 405, ranged GET 404", respond(405), respond(404), unused, HttpFileSizeStatus::Unavailable, 0},
        {"a total of * gives nothing, even with a length", respond(405),
         respond(206, {{"Content-Range", "bytes 0-0/*"}}, "x"), unused, HttpFileSizeStatus::Undetermined, 0},
        {"416 then an empty object", respond(405), respond(416), respond(200), HttpFileSizeStatus::Ok, 0},
        {"416 then a large body stops after the headers", respond(405), respond(416),
         respond(200, {}, std::string(1 << 20, 'z')), HttpFileSizeStatus::Ok, 1 << 20},
        {"a server ignoring the range", respond(405), respond(200, {}, "0123456789"), unused, HttpFileSizeStatus::Ok,
         10},
        {"a total with letters", respond(405), respond(206, {{"Content-Range", "bytes 0-0/12a4"}}, "x"), unused,
         HttpFileSizeStatus::Undetermined, 0},
        {"bytes */1234", respond(405), respond(206, {{"Content-Range", "bytes */1234"}}, "x"), unused,
         HttpFileSizeStatus::Ok, 1234},
        {"no answer to either", drop, drop, unused, HttpFileSizeStatus::TransportError, 0},
        {"no HEAD answer and a 500", drop, respond(500), unused, HttpFileSizeStatus::Undetermined, 0},
    };
    const Case* running = nullptr;
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& x)
        {
            if (x.method == "HEAD")
                return running->head(x);
            if (x.Header("range") == "bytes=0-0")
                return running->rangedGet(x);
            running->plainGet(x);
        });
    HttpStoreHarness harness;
    for (const Case& c : cases)
    {
        running = &c;
        const HttpFileSizeResult result = harness.store->FetchHttpFileSize(server.Url() + "/f");
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.size, c.size) << c.what;
    }

    const Case head{"", noBody(200, {{"Content-Length", "77"}, {"ETag", "W/\"abc\""}}), unused, unused, {}, 0};
    running = &head;
    const HeadObjectResult result = harness.store->HeadObject(server.Url() + "/f");
    EXPECT_EQ(result.contentLength, 77u);
    EXPECT_EQ(result.checksum, std::optional<std::string>("W/abc"));
}

TEST(HttpStoreTest, RemoteCacheReadsGoToTheLocationWithTheRequestedHostInHeaders)
{
    std::mutex mutex;
    std::vector<ScriptedHttpServer::Exchange> seen;
    ScriptedHttpServer proxy(
        [&](ScriptedHttpServer::Exchange& x)
        {
            {
                std::lock_guard lock(mutex);
                seen.push_back(x);
            }
            if (x.method == "HEAD")
                return x.Respond(404);
            x.Respond(206, {{"Content-Range", "bytes 0-3/4"}, {"x-amz-meta-cache-status", "hIt"}}, "data");
        });
    struct Case
    {
        std::string url;
        std::string host;
        std::string scheme;
    };
    const std::vector<Case> cases = {
        {"http://origin.example:8080/a%2Fb/c?sig=1", "origin.example:8080", "http"},
        {"https://origin.example:443/k", "origin.example", "https"},
        {"http://origin.example/k", "origin.example", "http"},
        {"https://origin.example:8443/k", "origin.example:8443", "https"},
    };
    HttpStoreHarness harness(ExternalFiles(Config::OptionalBoolean::True), RemoteCacheConfiguration(proxy.Endpoint()));
    for (const Case& c : cases)
    {
        char memory[4];
        BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
        bool hit = false;
        GetObjectOptions options;
        options.cacheHit = &hit;
        const MemRange got = harness.store->GetObject(c.url, std::nullopt, &buffer, 0, options);
        EXPECT_EQ(std::string(got.Data(), got.Size()), "data");
        EXPECT_TRUE(hit);
        std::lock_guard lock(mutex);
        ASSERT_FALSE(seen.empty());
        const auto& x = seen.back();
        EXPECT_EQ(x.target, c.url.substr(c.url.find('/', 8))) << "path and query go out byte for byte";
        EXPECT_EQ(x.Header("host"), c.host) << c.url;
        EXPECT_EQ(x.Header("nimbrel-http-scheme"), c.scheme) << c.url;
        EXPECT_EQ(x.Header("nimbrel-http-store"), "1") << c.url;
        EXPECT_EQ(x.Header("range"), "bytes=0-3") << c.url;
    }

    // A HEAD never goes through the location; without a configuration reads go straight to the URL.
    ScriptedHttpServer origin(
        [&](ScriptedHttpServer::Exchange& x) {
            x.Respond(206, {{"Content-Range", "bytes 0-3/4"}}, "orig");
        });
    EXPECT_EQ(harness.store->HeadObject(origin.Url() + "/k").contentLength, 4u);
    const size_t proxied = seen.size();
    harness.store->ChangedRemoteCacheConfiguration(std::nullopt);
    char memory[4];
    BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
    bool hit = true;
    GetObjectOptions options;
    options.cacheHit = &hit;
    EXPECT_EQ(std::string(harness.store->GetObject(origin.Url() + "/k", std::nullopt, &buffer, 0, options).Data(), 4),
              "orig");
    EXPECT_FALSE(hit);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), proxied);
}

TEST(HttpStoreTest, RequestsWaitForExternalFilesToBeEnabled)
{
    ScriptedHttpServer server([](ScriptedHttpServer::Exchange& x) { x.Respond(200, {}, "abcd"); });
    for (const Config::SettingList& settings : {Config::SettingList{}, ExternalFiles(Config::OptionalBoolean::Unset),
                                                ExternalFiles(Config::OptionalBoolean::False)})
    {
        HttpStoreHarness harness(settings);
        char memory[4];
        BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
        const std::vector<std::function<void()>> calls = {
            [&] { harness.store->GetObject(server.Url(), std::nullopt, &buffer, 0, {}); },
            [&] { harness.store->HeadObject(server.Url()); }, [&] { harness.store->FetchHttpFileSize(server.Url()); }};
        for (const auto& call : calls)
        {
            const Failure failure = Caught(call);
            EXPECT_EQ(failure.message, "Operation was cancelled!");
            EXPECT_TRUE(failure.retriable);
        }
        EXPECT_EQ(harness.raw->PoolSize(), 0u) << "no pool before an admitted request";
    }
    EXPECT_EQ(server.Requests(), 0);
}

TEST(HttpStoreTest, ResetEndsAStalledAnswerAndTheNextRequestUsesANewClient)
{
    std::promise<void> stalled;
    std::atomic<int> gets{0};
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& x)
        {
            if (x.target == "/stall")
            {
                // No answer at all: the HEAD of a size probe stalls as a read does.
                stalled.set_value();
                return x.WaitForClientClose();
            }
            ++gets;
            x.Respond(206, {{"Content-Range", "bytes 0-3/4"}}, "good");
        });
    HttpStoreHarness harness;
    for (const std::string kind : {"read", "probe"})
    {
        stalled = std::promise<void>();
        auto done = std::async(std::launch::async,
                               [&]
                               {
                                   char memory[4];
                                   BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
                                   HttpStoreFace face(harness.actor);
                                   return Caught(
                                       [&]
                                       {
                                           if (kind == "read")
                                               face.GetObject(server.Url() + "/stall", std::nullopt, &buffer, 0, {});
                                           else
                                               face.FetchHttpFileSize(server.Url() + "/stall");
                                       });
                               });
        stalled.get_future().wait();
        harness.store->ResetConnections();
        const Failure failure = done.get();
        EXPECT_EQ(failure.message, "Connection was reset, retrying on new connection.") << kind;
        EXPECT_FALSE(failure.retriable);

        char memory[4];
        BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
        EXPECT_EQ(harness.store->GetObject(server.Url() + "/ok", std::nullopt, &buffer, 0, {}).Size(), 4u);
    }
}

TEST(HttpStoreTest, LogAndTraceLinesStopAtTheQueryString)
{
    ScriptedHttpServer server(
        [](ScriptedHttpServer::Exchange& x)
        {
            if (x.method == "HEAD")
                return x.Respond(404);
            x.Respond(206, {{"Content-Range", "bytes 8-11/12"}}, "abcd");
        });
    LogCapture root("", LogLevel::Debug);
    // The actor's own logger, captured by name: one made earlier keeps its own channel and level.
    LogCapture capture("LoggedHttpStore", LogLevel::Debug);
    HttpStoreHarness harness(ExternalFiles(Config::OptionalBoolean::True), std::nullopt, 4, "LoggedHttpStore");
    char memory[4];
    BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
    harness.store->GetObject(server.Url() + "/o?X-Amz-Signature=secret", std::nullopt, &buffer, 8, {});
    Caught([&] { harness.store->HeadObject(server.Url() + "/o?X-Amz-Signature=secret"); });
    const std::string url = server.Url() + "/o";
    EXPECT_EQ(capture.Count("GetObject[", LogLevel::Debug), 2u) << capture.All();
    EXPECT_EQ(capture.Count("HeadObject[", LogLevel::Debug), 2u);
    EXPECT_EQ(capture.Count("](" + url + ", 8, 4) entered"), 1u);
    EXPECT_EQ(capture.Count(" ms)."), 1u);
    EXPECT_EQ(capture.Count(" ms) with an exception."), 1u);
    for (const LogCapture* log : {&root, &capture})
        for (const std::string& text : log->Texts())
            EXPECT_EQ(text.find('?'), std::string::npos) << text;
}

namespace
{
class TlsHelloHandler : public Poco::Net::HTTPRequestHandler
{
public:
    void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override
    {
        response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
        response.setContentLength(5);
        response.send() << "hello";
    }
};

class TlsHelloFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new TlsHelloHandler;
    }
};
} // namespace

TEST(HttpStoreTest, TlsServersAreVerifiedAgainstTheExtraBundle)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const std::string make =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA "
        ">/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj /CN=127.0.0.1 >/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1' > ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, d + "/server.key",
                                                             d + "/server.pem", "", Poco::Net::Context::VERIFY_NONE);
    Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, context);
    Poco::Net::HTTPServer server(new TlsHelloFactory, socket, new Poco::Net::HTTPServerParams);
    server.start();
    const std::string url = "https://127.0.0.1:" + std::to_string(socket.address().port()) + "/o";

    // The store's layer with time-outs that a handshake under load cannot exceed (the store's own 1 s
    // connect time-out covers the handshake too).
    HttpClientConfiguration configuration = HttpStore::BuildHttpClientConfiguration(TcpProxyConfig(), true);
    configuration.connectTimeoutMs = 60000;
    configuration.requestTimeoutMs = 60000;
    const std::string previous = CaCertificates::GetExtraBundle();
    char memory[5];
    BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
    {
        CaCertificates::SetExtraBundle("");
        HttpObjectAccessor accessor(S3HttpErrorHandler(), configuration, std::make_unique<DefaultHttpRequestBuilder>());
        const Failure failure = Caught([&] { accessor.GetObject(HttpUri::Parse(url), &buffer, 0); });
        EXPECT_NE(failure.message.find("Body: Network error"), std::string::npos) << failure.message;
    }
    {
        CaCertificates::SetExtraBundle(d + "/ca.pem");
        HttpObjectAccessor accessor(S3HttpErrorHandler(), configuration, std::make_unique<DefaultHttpRequestBuilder>());
        const HttpObject got = accessor.GetObject(HttpUri::Parse(url), &buffer, 0);
        EXPECT_EQ(std::string(got.data, got.size), "hello");
    }
    CaCertificates::SetExtraBundle(previous);
    server.stop();
}

TEST(HttpStoreTest, ThePoolTakesTheDownloadCountInForceAndAStopEndsAStalledRead)
{
    std::promise<void> stalled;
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& x)
        {
            if (x.target == "/stall")
            {
                stalled.set_value();
                return x.WaitForClientClose();
            }
            x.Respond(206, {{"Content-Range", "bytes 0-3/4"}}, "good");
        });
    HttpStoreHarness harness(ExternalFiles(Config::OptionalBoolean::True), std::nullopt, 2);
    harness.store->ChangeConcurrency({6, 1});
    EXPECT_EQ(harness.raw->PoolSize(), 0u) << "no pool before a request";
    char memory[4];
    BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
    harness.store->GetObject(server.Url() + "/ok", std::nullopt, &buffer, 0, {});
    EXPECT_EQ(harness.raw->PoolSize(), 6u);
    harness.store->ChangeConcurrency({6, 9});
    EXPECT_EQ(harness.raw->PoolSize(), 6u) << "a new upload count alone changes nothing";
    harness.store->ChangeConcurrency({3, 9});
    EXPECT_EQ(harness.raw->PoolSize(), 3u);

    auto read =
        std::async(std::launch::async,
                   [&]
                   {
                       char scratch[4];
                       BasicMutableBuffer into(MemRange(scratch, sizeof scratch));
                       HttpStoreFace face(harness.actor);
                       return Caught([&] { face.GetObject(server.Url() + "/stall", std::nullopt, &into, 0, {}); });
                   });
    stalled.get_future().wait();
    harness.system.StopActor(harness.actor, 30);
    EXPECT_NE(read.get().message, NOTHING_THROWN) << "the stalled read ends with the store";
}
