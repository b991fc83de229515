// A keep-alive GET through the web-service HTTPS session (posted to its worker pool, awaited on an actor's
// coroutine, body read under the limits and parsed as JSON) beside a bare Poco HTTPS client session sending
// the same request on one kept-alive TLS connection and parsing the same body, both against the scripted
// Poco HTTPS server on 127.0.0.1.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>
#include <benchmark/benchmark.h>

#include "Actors/ActorSystem.h"
#include "Actors/ThreadPool.h"
#include "BenchSupport.h"
#include "Session/HttpSession.h"
#include "Session/ScriptedHttpsServer.h"
#include "TestSupport/ScriptActor.h"

namespace
{
// The server and its certificate, made on first use and removed after the last benchmark.
struct HttpsFixture
{
    Seen seen;
    std::string pkiDir;
    std::unique_ptr<ScriptedHttpsServer> server;

    static HttpsFixture& Get()
    {
        static HttpsFixture* fixture = []
        {
            auto* f = new HttpsFixture;
            char pattern[] = "/tmp/velor-httpsession-bench-XXXXXX";
            if (mkdtemp(pattern) != nullptr)
                f->pkiDir = MakeServerPki(pattern);
            if (!f->pkiDir.empty())
                f->server = std::make_unique<ScriptedHttpsServer>(f->pkiDir, f->seen);
            Bench::AtEnd(
                [f, dir = std::string(pattern)]
                {
                    f->server.reset();
                    std::error_code ignored;
                    std::filesystem::remove_all(dir, ignored);
                });
            return f;
        }();
        return *fixture;
    }
};

void BM_HttpSessionGet(benchmark::State& state)
{
    HttpsFixture& fixture = HttpsFixture::Get();
    if (!fixture.server)
    {
        state.SkipWithError("no server certificate (the openssl tool failed)");
        return;
    }
    const int connectionsBefore = fixture.server->TotalConnections();
    ThreadPool pool(1, ThreadingConfig{});
    HttpRequestStatistics statistics;
    const Poco::URI base(fixture.server->Base());
    ActorSystem system;
    auto script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    {
        HttpSession session({base, pool, statistics, fixture.server->ClientContext()});
        // The benchmark loop runs on the actor's coroutine, where HttpRequest must be called.
        RunOn(script,
              [&](ScriptActor&)
              {
                  auto get = [&]
                  {
                      HttpSession::Params params;
                      params.path = "json";
                      return session.HttpRequest("GET", &params);
                  };
                  benchmark::DoNotOptimize(get()); // connects and shakes hands before the timed loop
                  for (auto _ : state)
                      benchmark::DoNotOptimize(get());
              });
    }
    pool.Stop();
    state.counters["connections"] = fixture.server->TotalConnections() - connectionsBefore;
    // Where the time goes: waiting for the worker, and the exchange itself on the worker.
    state.counters["queue_us"] =
        benchmark::Counter(static_cast<double>(statistics.queueTimeUs), benchmark::Counter::kAvgIterations);
    state.counters["exchange_us"] =
        benchmark::Counter(static_cast<double>(statistics.requestTimeUs), benchmark::Counter::kAvgIterations);
    if (statistics.failed != 0)
        state.SkipWithError("a request failed");
}
BENCHMARK(BM_HttpSessionGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HttpSessionGet_Raw(benchmark::State& state)
{
    HttpsFixture& fixture = HttpsFixture::Get();
    if (!fixture.server)
    {
        state.SkipWithError("no server certificate (the openssl tool failed)");
        return;
    }
    Poco::Net::HTTPSClientSession session("127.0.0.1", fixture.server->Port(), fixture.server->ClientContext());
    session.setKeepAlive(true);
    auto get = [&]
    {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/api/json", Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        std::string body;
        Poco::StreamCopier::copyToString(in, body);
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
            return false;
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
        benchmark::DoNotOptimize(parser.parse(body));
        return true;
    };
    const int connectionsBefore = fixture.server->TotalConnections();
    bool ok = get();
    for (auto _ : state)
        ok = get() && ok;
    state.counters["connections"] = fixture.server->TotalConnections() - connectionsBefore;
    if (!ok)
        state.SkipWithError("a request failed");
}
BENCHMARK(BM_HttpSessionGet_Raw)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
