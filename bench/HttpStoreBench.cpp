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
#include "Settings/Setting.h"

namespace
{
constexpr size_t MAX_READ = 4 << 20;
constexpr int THREADS = 8;

// Answers "Range" or "x-ms-range: bytes=a-b" with 206 and those bytes of a fixed buffer.
class HttpRangeResponder
{
public:
    HttpRangeResponder() : m_bytes(MAX_READ + 4 * MAX_READ, 'v')
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~HttpRangeResponder()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_connections)
                ::shutdown(fd, SHUT_RDWR);
            threads.swap(m_threads);
        }
        for (auto& t : threads)
            t.join();
        ::close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    void Accept()
    {
        for (;;)
        {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // The head and the body go in two sends: without this the body of a small answer waits for
            // the client's delayed acknowledgement.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connections.push_back(fd);
            m_threads.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd)
    {
        std::string buffer;
        char chunk[16384];
        for (;;)
        {
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return Close(fd);
                buffer.append(chunk, static_cast<size_t>(n));
            }
            const std::string head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            uint64_t first = 0;
            uint64_t last = 0;
            const auto range = head.find("ange: bytes=");
            if (range != std::string::npos)
                std::sscanf(head.c_str() + range + 12, "%lu-%lu", &first, &last);
            last = std::min<uint64_t>(last, m_bytes.size() - 1);
            const size_t size = last >= first ? last - first + 1 : 0;
            const std::string reply = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(size) +
                                      "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                      "/" + std::to_string(m_bytes.size()) + "\r\n\r\n";
            if (!Send(fd, reply.data(), reply.size()) || !Send(fd, m_bytes.data() + first, size))
                return Close(fd);
        }
    }
    static bool Send(int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    void Close(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), fd), m_connections.end());
        ::close(fd);
    }

    std::string m_bytes;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

HttpRangeResponder& Responder()
{
    static HttpRangeResponder* responder = []
    {
        auto* r = new HttpRangeResponder;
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

size_t WriteInto(char* data, size_t size, size_t count, void* user)
{
    auto* cursor = static_cast<std::pair<char*, size_t>*>(user);
    const size_t n = std::min(size * count, cursor->second);
    std::memcpy(cursor->first, data, n);
    cursor->first += n;
    cursor->second -= n;
    return size * count;
}

void BM_HttpStoreGet_Raw(benchmark::State& state)
{
    AwsSdkManager::InitApi();
    const std::string url = Responder().Url() + "/object?X-Amz-Signature=bench";
    std::vector<char> memory(MAX_READ);
    const uint64_t offset = OffsetOf(state.thread_index());
    CURL* easy = curl_easy_init();
    const std::string range = "Range: bytes=" + std::to_string(offset) + "-" + std::to_string(offset + MAX_READ - 1);
    curl_slist* headers = curl_slist_append(nullptr, range.c_str());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteInto);
    for (auto _ : state)
    {
        std::pair<char*, size_t> cursor(memory.data(), memory.size());
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &cursor);
        if (curl_easy_perform(easy) != CURLE_OK || cursor.second != 0)
            state.SkipWithError("raw read failed");
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    AwsSdkManager::ShutdownApi();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MAX_READ));
}
} // namespace

BENCHMARK(BM_HttpStoreGet)->Threads(THREADS)->UseRealTime();
BENCHMARK(BM_HttpStoreGet_Raw)->Threads(THREADS)->UseRealTime();
