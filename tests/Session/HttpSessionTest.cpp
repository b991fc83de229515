// The web-service HTTPS session against a scripted Poco HTTPS server on 127.0.0.1: statuses and bodies,
// the limits (deadline, body cap, queue wait), hidden headers and queries in error details, counters, and
// a Basic-authenticated tinyproxy in between.

#include <atomic>
#include <fstream>
#include <thread>

#include <Poco/JSON/Object.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "Actors/ActorSystem.h"
#include "Actors/ThreadPool.h"
#include "Common/Proxy/TcpProxyConfig.h"
#include "ScriptedHttpsServer.h"
#include "Session/HttpException.h"
#include "Session/HttpSession.h"
#include "Session/SessionExceptions.h"
#include "Session/WebServiceSettings.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
// A server certificate for 127.0.0.1 made once per process.
const std::string& PkiDir()
{
    static TempDir dir("velor-httpsession-pki");
    static const std::string path = MakeServerPki(dir.Path().string());
    return path;
}

class HttpSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(PkiDir().empty());
        m_server = std::make_unique<ScriptedHttpsServer>(PkiDir(), seen);
        clientContext = m_server->ClientContext();
        m_script = m_system.CreateActorOf("Script", [] { return new ScriptActor(); });
    }
    void TearDown() override
    {
        seen.Release();
        m_server.reset();
        pool.Stop();
    }

    std::string Base(const std::string& query = "") const { return m_server->Base(query); }
    uint16_t Port() const { return m_server->Port(); }

    // Runs one request on the script actor's coroutine; the value, or the failure's bare text.
    std::string Request(HttpSession& session, const std::string& method, HttpSession::Params params,
                        Poco::Dynamic::Var* value = nullptr)
    {
        std::string error = NOTHING_THROWN;
        RunOn(m_script,
              [&](ScriptActor&)
              {
                  error = ThrownMessage(
                      [&]
                      {
                          Poco::Dynamic::Var v = session.HttpRequest(method, &params);
                          if (value)
                              *value = v;
                      });
              });
        return error;
    }
    static HttpSession::Params At(const std::string& path)
    {
        HttpSession::Params params;
        params.path = path;
        return params;
    }

    Seen seen;
    ThreadPool pool{2, ThreadingConfig{}};
    HttpRequestStatistics statistics;
    Poco::AutoPtr<Poco::Net::Context> clientContext;
    std::unique_ptr<ScriptedHttpsServer> m_server;
    ActorSystem m_system;
    std::shared_ptr<ActorRefBase> m_script;
};

TEST_F(HttpSessionTest, StatusesAndBodies)
{
    const Poco::URI base(Base());
    HttpSession session({base, pool, statistics, clientContext});
    struct Case
    {
        const char* path;
        std::string error;
        bool empty = false;
    };
    const std::vector<Case> cases = {
        {"json", NOTHING_THROWN},    {"s202", NOTHING_THROWN, true}, {"s204", NOTHING_THROWN, true},
        {"empty", "JSON Exception"}, {"s199", "HTTP failure:"},      {"s301", "HTTP failure:"},
        {"secret", "HTTP failure:"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        Poco::Dynamic::Var value;
        const std::string error = Request(session, "GET", At(c.path), &value);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        if (c.error == NOTHING_THROWN)
        {
            EXPECT_EQ(value.isEmpty(), c.empty);
        }
    }
    EXPECT_EQ(statistics.completed, cases.size());
    EXPECT_EQ(statistics.failed, 4u);
    EXPECT_EQ(statistics.inFlight, 0u);
    EXPECT_GT(statistics.requestTimeUs, 0u);

    Poco::Dynamic::Var json;
    ASSERT_EQ(Request(session, "GET", At("json"), &json), NOTHING_THROWN);
    EXPECT_EQ(json.extract<Poco::JSON::Object::Ptr>()->getValue<int>("a"), 1);
}

TEST_F(HttpSessionTest, ErrorDetailsHideSecretsAndQueries)
{
    const Poco::URI base(Base("?token=query-secret"));
    HttpSession session({base, pool, statistics, clientContext});
    for (const char* path : {"secret", "s301", "s199"})
    {
        HttpSession::Params params = At(path);
        try
        {
            RunOn(m_script, [&](ScriptActor&) { session.HttpRequest("GET", &params); });
            ADD_FAILURE() << "no failure for " << path;
        }
        catch (const HttpException& e)
        {
            const HttpErrorDetails& details = e.GetDetails();
            EXPECT_EQ(details.url, "127.0.0.1:" + std::to_string(Port()) + "/api/" + path);
            EXPECT_EQ(details.method, "GET");
            EXPECT_EQ(std::string(e.what()).find("query-secret"), std::string::npos);
            EXPECT_EQ(std::string(e.what()).find("secret-value"), std::string::npos);
            if (std::string(path) == "secret")
            {
                EXPECT_EQ(details.statusCode, 500);
                EXPECT_EQ(details.body, "broken");
                for (const auto& header : details.headers)
                    EXPECT_NE(header.value, "secret-value") << header.name;
                EXPECT_TRUE(std::any_of(details.headers.begin(), details.headers.end(),
                                        [](const auto& h) { return h.name == "X-Kept" && h.value == "kept"; }));
            }
        }
    }
    EXPECT_EQ(seen.uri, "/api/s199?token=query-secret") << "the query still reaches the server";
}

TEST_F(HttpSessionTest, RequestShapes)
{
    const Poco::URI base(Base());
    HttpSession session({base, pool, statistics, clientContext});
    HttpSession::Params params = At("echo");
    params.headers = std::vector<HttpSession::Header>{{"X-Dup", "1"}, {"X-Dup", "2"}};
    params.body = std::string("explicit");
    params.form = std::make_unique<Poco::Net::HTMLForm>();
    params.form->set("field", "value");
    ASSERT_EQ(Request(session, "POST", std::move(params)), NOTHING_THROWN);
    EXPECT_EQ(seen.body, "explicit") << "an explicit body wins over the form";
    EXPECT_EQ(seen.xDup, (std::vector<std::string>{"1", "2"}));

    HttpSession::Params form = At("echo");
    form.form = std::make_unique<Poco::Net::HTMLForm>();
    form.form->set("field", "value");
    ASSERT_EQ(Request(session, "POST", std::move(form)), NOTHING_THROWN);
    EXPECT_EQ(seen.body, "field=value");

    HttpSession::Params get = At("echo");
    get.form = std::make_unique<Poco::Net::HTMLForm>();
    get.form->set("field", "value");
    ASSERT_EQ(Request(session, "GET", std::move(get)), NOTHING_THROWN);
    EXPECT_EQ(seen.body, "") << "a GET sends no form body";
    EXPECT_EQ(seen.method, "GET");
}

TEST_F(HttpSessionTest, Limits)
{
    const Poco::URI base(Base());
    HttpSession::Limits limits;
    EXPECT_EQ(limits.deadline, std::chrono::seconds(60));
    EXPECT_EQ(limits.maxBodyBytes, 8u * 1024 * 1024);
    limits.maxBodyBytes = 100000;
    limits.deadline = std::chrono::milliseconds(1000);
    HttpSession session({base, pool, statistics, clientContext, limits});
    EXPECT_EQ(Request(session, "GET", At("big")), "The response body exceeds 100000 bytes");
    EXPECT_EQ(Request(session, "GET", At("trickle")), "The request exceeded its deadline of 1000 ms");
    EXPECT_EQ(Request(session, "GET", At("json")), NOTHING_THROWN) << "usable after both";
}

TEST_F(HttpSessionTest, KeepsItsConnectionUntilAnAnswerIsCutShort)
{
    // Answers read to the end, failures included, leave the connection usable; an answer cut at the body
    // cap closes it, so that the next request does not read its remainder as its own answer.
    const Poco::URI base(Base());
    HttpSession::Limits limits;
    limits.maxBodyBytes = 100000;
    HttpSession session({base, pool, statistics, clientContext, limits});
    const int before = m_server->TotalConnections();
    for (const char* path : {"json", "s204", "secret", "s202", "empty", "nowhere", "json"})
        Request(session, "GET", At(path));
    EXPECT_EQ(m_server->TotalConnections() - before, 1);
    EXPECT_EQ(Request(session, "GET", At("big")), "The response body exceeds 100000 bytes");
    Poco::Dynamic::Var json;
    ASSERT_EQ(Request(session, "GET", At("json"), &json), NOTHING_THROWN);
    EXPECT_EQ(json.extract<Poco::JSON::Object::Ptr>()->getValue<int>("a"), 1);
    EXPECT_EQ(m_server->TotalConnections() - before, 2);
}

TEST_F(HttpSessionTest, RequestThatWaitedTooLongForItsWorkerIsNotSent)
{
    // One worker, a fake clock, and a job ahead of the request that holds the worker while the clock moves
    // past the queue limit: the request then fails unsent. One more microsecond of room lets it through.
    for (int64_t extra : {1, 0})
    {
        ThreadPool single(1, ThreadingConfig{});
        std::atomic<int64_t> nowUs{0};
        std::promise<void> enqueued;
        std::atomic<bool> first{true};
        // The first reading of the clock is the request's enqueuing time; the blocker moves the clock on
        // only after it.
        HttpSession::Clock clock = [&]
        {
            const auto now = std::chrono::steady_clock::time_point(std::chrono::microseconds(nowUs.load()));
            if (first.exchange(false))
                enqueued.set_value();
            return now;
        };
        const Poco::URI base(Base());
        HttpSession session({base, single, statistics, clientContext, HttpSession::Limits{}, clock});
        const int before = seen.requests;
        std::shared_future<void> wasEnqueued = enqueued.get_future().share();
        single.Post(
            [&, wasEnqueued]
            {
                wasEnqueued.wait();
                nowUs = 45000000 + extra;
            });
        const std::string error = Request(session, "GET", At("json"));
        single.Stop();
        if (extra)
        {
            EXPECT_EQ(error, "Request could not be processed in a timely manner");
            EXPECT_EQ(seen.requests, before) << "nothing sent";
        }
        else
        {
            EXPECT_EQ(error, NOTHING_THROWN);
            EXPECT_EQ(seen.requests, before + 1);
        }
    }
}

TEST_F(HttpSessionTest, HostStoppedMidRequestLeavesTheWorkerOnlyItsOwnState)
{
    // The host actor holds the session on its coroutine and is stopped while the request is inside its
    // exchange with a stalled server, or still waits for a busy worker that then starts it past the queue
    // limit and logs. Either way the session is gone before the worker finishes; the worker must touch only
    // what it owns (the sanitizer build checks this; the normal build crashed on the freed logger).
    for (const bool queued : {false, true})
    {
        SCOPED_TRACE(queued ? "queued past the limit" : "inside the exchange");
        ThreadPool single(1, ThreadingConfig{});
        std::atomic<int64_t> nowUs{0};
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        if (queued)
            single.Post([opened] { opened.wait_for(std::chrono::seconds(30)); });
        HttpSession::Clock clock = [&]
        { return std::chrono::steady_clock::time_point(std::chrono::microseconds(nowUs.load())); };
        const Poco::URI base(Base());
        HttpRequestStatistics counters;
        std::promise<void> enqueued;
        auto host = m_system.CreateActorOf("Host", [] { return new ScriptActor(); });
        std::future<void> done =
            StartOn(host,
                    [&](ScriptActor&)
                    {
                        HttpSession session({base, single, counters, clientContext, HttpSession::Limits{}, clock});
                        HttpSession::Params params = At("stall");
                        enqueued.set_value();
                        session.HttpRequest("GET", &params);
                    });
        ASSERT_EQ(enqueued.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        if (!queued)
        {
            std::unique_lock<std::mutex> lock(seen.mutex);
            ASSERT_TRUE(seen.changed.wait_for(lock, std::chrono::seconds(30), [&] { return seen.stalled == 1; }));
        }
        m_system.StopActor(host, 30);
        host.reset();
        EXPECT_NE(ThrownMessage([&] { done.get(); }), NOTHING_THROWN);
        EXPECT_EQ(counters.inFlight, 0u);
        EXPECT_EQ(counters.failed, 1u);

        // Let the worker finish: past the queue limit for the queued request, an answer for the stalled one.
        nowUs = 46000000;
        gate.set_value();
        seen.Release();
        std::promise<void> drained;
        single.Post([&] { drained.set_value(); });
        ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        single.Stop();
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(seen.stalled, 1) << "the queued request was never sent";
    }
}

TEST(WebServiceSettings, Url)
{
    const auto& list = Config::GetWebServiceSettings();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(&list, &Config::GetWebServiceSettings());
}

// tinyproxy on a free port of 127.0.0.1 with Basic authentication, stopped by PID.
class Tinyproxy
{
public:
    explicit Tinyproxy(const TempDir& dir)
    {
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        port = probe.address().port();
        probe.close();
        std::ofstream(dir.File("tinyproxy.conf")) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\n"
                                                  << "BasicAuth velor s3cret\nMaxClients 10\nLogLevel Critical\n";
        m_pid = fork();
        if (m_pid == 0)
        {
            execlp("tinyproxy", "tinyproxy", "-d", "-c", dir.File("tinyproxy.conf").c_str(), nullptr);
            _exit(72);
        }
        // Ready when it accepts connections (or gone when it exits).
        for (int attempt = 0; attempt < 500 && !ready; ++attempt)
        {
            try
            {
                Poco::Net::StreamSocket s(Poco::Net::SocketAddress("127.0.0.1", port));
                ready = true;
            }
            catch (const Poco::Exception&)
            {
                int status = 0;
                if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                {
                    m_pid = -1;
                    break;
                }
                std::this_thread::yield();
                usleep(10000);
            }
        }
    }
    ~Tinyproxy()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    uint16_t port = 0;
    bool ready = false;

private:
    pid_t m_pid = -1;
};

TEST_F(HttpSessionTest, ThroughTinyproxyWithBasicAuth)
{
    TempDir dir;
    Tinyproxy proxy(dir);
    ASSERT_TRUE(proxy.ready) << "tinyproxy did not start (scripts/install-deps)";
    const Poco::URI base(Base());
    HttpSession session({base, pool, statistics, clientContext});

    const std::string at = "http://127.0.0.1:" + std::to_string(proxy.port);
    session.SetProxyConfig(TcpProxyConfig("http://velor:wrong@127.0.0.1:" + std::to_string(proxy.port), ""));
    EXPECT_NE(Request(session, "GET", At("json")), NOTHING_THROWN) << "wrong proxy password";

    HttpSession good({base, pool, statistics, clientContext});
    good.SetProxyConfig(TcpProxyConfig("http://velor:s3cret@127.0.0.1:" + std::to_string(proxy.port), ""));
    const int before = seen.requests;
    Poco::Dynamic::Var value;
    EXPECT_EQ(Request(good, "GET", At("json"), &value), NOTHING_THROWN);
    EXPECT_EQ(seen.requests, before + 1);

    good.SetProxyConfig(TcpProxyConfig());
    EXPECT_EQ(Request(good, "GET", At("json")), NOTHING_THROWN) << "direct again";
}
} // namespace
