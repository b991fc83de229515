// The HTTP store's ranged read beside its bare-library reference, against one in-process responder.
//
//   BM_HttpStoreGet      eight threads, each reading 4 MiB ranges through one HTTP store actor (download
//                        count 8): the executor pool, the libcurl core writing into the caller's buffer,
//                        the range checks and the await
//   BM_HttpStoreGet_Raw  eight threads, each with its own reused libcurl handle, the same ranged GETs from
//                        the same responder into the same kind of buffer
//
// The responder answers every request with 206 and the asked range of a fixed buffer, over kept-alive
// connections, so the server side costs the same for both.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BenchSupport.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "ObjectStore/HttpStore/HttpStore.h"
#include "ObjectStore/S3/AwsSdkManager.h"
#include "RangeResponder.h"
#include "RawRangedGet.h"
#include "Settings/Setting.h"

namespace
{
constexpr size_t MAX_READ = 4 << 20;
constexpr int THREADS = 8;

Bench::RangeResponder& Responder()
{
    static Bench::RangeResponder* responder = []
    {
        auto* r = new Bench::RangeResponder(MAX_READ + 4 * MAX_READ);
        Bench::AtEnd([r] { delete r; });
        return r;
    }();
    return *responder;
}

using HttpStoreFace = ActorFace<BlockingCall, HttpObjectStore>;

// One HTTP store for the whole run, with external files enabled, stopped at the end.
HttpStoreFace& Store()
{
    struct Holder
    {
        ActorSystem system;
        std::shared_ptr<ActorRefBase> actor;
        std::unique_ptr<HttpStoreFace> face;
    };
    static Holder* holder = []
    {
        auto* h = new Holder;
        h->actor = h->system.CreateActorOf(
            "BenchHttpStore",
            [] {
                return new HttpStore({THREADS, THREADS}, TcpProxyConfig(), std::nullopt, true, nullptr);
            });
        ExternCall(MessagePriority::Normal, h->actor, &Config::ConfigObserver::OnConfigChanged,
                   Config::SettingList{Config::Setting("FileSystem.ExternalFilesEnabled",
                                                       static_cast<uint32_t>(Config::OptionalBoolean::True))});
        h->face = std::make_unique<HttpStoreFace>(h->actor);
        Bench::AtEnd(
            [h]
            {
                h->face.reset();
                h->system.Destroy(30);
                delete h;
            });
        return h;
    }();
    return *holder->face;
}

// Each thread reads its own range, so the eight requests of a round are distinct.
uint64_t OffsetOf(int thread)
{
    return static_cast<uint64_t>(thread % 4) * MAX_READ / 2;
}

void BM_HttpStoreGet(benchmark::State& state)
{
    HttpStoreFace& store = Store();
    const std::string url = Responder().Url() + "/object?X-Amz-Signature=bench";
    std::vector<char> memory(MAX_READ);
    BasicMutableBuffer buffer(memory.data(), memory.size());
    const uint64_t offset = OffsetOf(state.thread_index());
    for (auto _ : state)
    {
        const MemRange range = store.GetObject(url, std::nullopt, &buffer, offset, GetObjectOptions());
        if (range.Size() != memory.size())
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(range.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MAX_READ));
}

void BM_HttpStoreGet_Raw(benchmark::State& state)
{
    const std::string url = Responder().Url() + "/object?X-Amz-Signature=bench";
    std::vector<char> memory(MAX_READ);
    const uint64_t offset = OffsetOf(state.thread_index());
    Bench::RunRawRangedGet(
        state, url, "Range: bytes=" + std::to_string(offset) + "-" + std::to_string(offset + MAX_READ - 1), memory);
}
} // namespace

BENCHMARK(BM_HttpStoreGet)->Threads(THREADS)->UseRealTime();
BENCHMARK(BM_HttpStoreGet_Raw)->Threads(THREADS)->UseRealTime();
