// The block chain's data path beside the bare libraries doing the same work on the same bytes.
//
//   BM_ChainWrite           1 MiB (four 256 KiB blocks of mixed text) written through the file store actor
//                           until the call returns: memory cache, LZ4, AES-256-GCM, the disk cache's dirty pages
//                           and the file's local record; write-back runs behind (no upload delay) through the
//                           log store and the scheduler to the in-memory object store
//   BM_ChainWrite_Raw       per block, one thread each: LZ4_compress_fast, AES-256-GCM (EVP), pwrite at the
//                           block's page in the same cache file
//   BM_ChainCachedRead      1 MiB read through the file store actor with the memory cache off: every block a
//                           disk cache hit, decrypted and decompressed on the way up
//   BM_ChainCachedRead_Raw  per block, one thread each: pread from the same file, AES-256-GCM decryption,
//                           LZ4_decompress_safe
//
// The chain runs its blocks on the stages' task pools, so the references run their four blocks on four
// threads that live as long as the benchmark.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <lz4.h>
#include <openssl/evp.h>

#include "BenchSupport.h"
#include "BlockStore/Cache/CacheFileHeader.h"
#include "Chain/BlockChain.h"
#include "ObjectStore/MemObjectStore/MemObjectStore.h"

namespace
{

using ChainAssembly::BlockChain;

constexpr uint64_t BLOCK = 256 * 1024;
constexpr uint32_t BLOCKS = 4;
constexpr uint64_t PAGE = BLOCK + BlockStore::BlockBufferAllocator::AUX_SIZE;
constexpr size_t IV_SIZE = 12;
constexpr size_t TAG_SIZE = 16;
const SecureString KEY("0123456789abcdef0123456789abcdef");

// Words drawn from a small vocabulary with spaces and line breaks: text that LZ4 halves.
std::string MixedText(size_t size)
{
    static const char* const words[] = {
        "block",  "chain",   "cache", "object", "store",     "volmark", "layout", "descriptor", "record", "file",
        "node",   "version", "write", "read",   "flush",     "page",    "dirty",  "upload",     "bucket", "prefix",
        "crypto", "tag",     "iv",    "lz4",    "scheduler", "log",     "the",    "of",         "and",    "to"};
    std::mt19937 random(7);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size)
    {
        text += words[random() % (sizeof words / sizeof *words)];
        text += random() % 11 == 0 ? '\n' : ' ';
        if (random() % 5 == 0)
            text += std::to_string(random() % 100000);
    }
    text.resize(size);
    return text;
}

// Threads that each run their share of a job and wait for the next one.
class Lanes
{
public:
    explicit Lanes(uint32_t count)
    {
        for (uint32_t lane = 0; lane < count; ++lane)
            m_threads.emplace_back([this, lane] { Loop(lane); });
    }
    ~Lanes()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
            ++m_generation;
        }
        m_start.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // Runs `job(lane)` on every lane and returns when all are done.
    void Run(const std::function<void(uint32_t)>& job)
    {
        std::unique_lock lock(m_mutex);
        m_job = &job;
        m_running = static_cast<uint32_t>(m_threads.size());
        ++m_generation;
        m_start.notify_all();
        m_done.wait(lock, [this] { return m_running == 0; });
    }

private:
    void Loop(uint32_t lane)
    {
        uint64_t seen = 0;
        for (;;)
        {
            std::unique_lock lock(m_mutex);
            m_start.wait(lock, [&] { return m_generation != seen; });
            seen = m_generation;
            if (m_ending)
                return;
            const std::function<void(uint32_t)>* job = m_job;
            lock.unlock();
            (*job)(lane);
            lock.lock();
            if (--m_running == 0)
                m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_start, m_done;
    const std::function<void(uint32_t)>* m_job = nullptr;
    uint32_t m_running = 0;
    uint64_t m_generation = 0;
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};

// A started chain over the in-memory object store in a scratch folder, removed with the fixture.
struct ChainFixture
{
    explicit ChainFixture(const char* name)
        : folder(boost::filesystem::temp_directory_path() /
                 (std::string("velor-bench-") + name + "-" + std::to_string(static_cast<long>(::getpid()))))
    {
        boost::filesystem::remove_all(folder);
        ChainAssembly::ChainParams params;
        params.blockSize = BLOCK;
        params.metadataFolder = folder / "metadata";
        params.cacheFolder = folder / "cache";
        // Room for a 1 MiB write in one cache request (the write reserve is a share of the pages).
        params.cacheBytes = 128 * PAGE;
        params.uploadDelay = 0;
        params.makeBackEnd = [bucket = params.bucket] { return new MemObjectStore(bucket); };
        chain = std::make_unique<BlockChain>(params);
        chain->Files().Create(file);
        storePath = (params.cacheFolder / "store").string();
    }
    ~ChainFixture()
    {
        chain.reset();
        boost::filesystem::remove_all(folder);
    }

    void Write() { chain->Files().Put(file, ToMemRange(data), 0, KEY, FileStore::RequestOptions{}); }
    MemRange Read(std::string* buffer)
    {
        BasicMutableBuffer view(buffer->data(), buffer->size());
        return chain->Files().Get(file, &view, 0, KEY, FileStore::RequestOptions{});
    }

    boost::filesystem::path folder;
    const FileId file = FileId(Version(NodeId{3}, 1));
    const std::string data = MixedText(BLOCKS * BLOCK);
    std::unique_ptr<BlockChain> chain;
    std::string storePath;
};

// One lane's cipher context and buffers, and the block it stores (compressed, encrypted) for reads.
struct RawLane
{
    RawLane() : ctx(EVP_CIPHER_CTX_new()), compressed(LZ4_compressBound(BLOCK), '\0'), sealed(compressed.size(), '\0')
    {
    }
    ~RawLane() { EVP_CIPHER_CTX_free(ctx); }

    // LZ4, then AES-256-GCM under a fresh IV: the sealed bytes and their length.
    int Seal(const char* plain)
    {
        const int size = LZ4_compress_fast(plain, compressed.data(), static_cast<int>(BLOCK),
                                           static_cast<int>(compressed.size()), 1);
        ++counter;
        std::memcpy(iv + 4, &counter, sizeof counter);
        int out = 0, final = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(KEY.data()), iv);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &out,
                          reinterpret_cast<const unsigned char*>(compressed.data()), size);
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(sealed.data()) + out, &final);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag);
        return out + final;
    }
    // Decryption and LZ4 of `size` sealed bytes into `plain`; false when the tag does not verify.
    bool Open(const char* bytes, int size, char* plain)
    {
        int out = 0, final = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(KEY.data()), iv);
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(compressed.data()), &out,
                          reinterpret_cast<const unsigned char*>(bytes), size);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag);
        if (EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(compressed.data()) + out, &final) != 1)
            return false;
        return LZ4_decompress_safe(compressed.data(), plain, out + final, static_cast<int>(BLOCK)) ==
               static_cast<int>(BLOCK);
    }

    EVP_CIPHER_CTX* ctx;
    std::string compressed, sealed;
    unsigned char iv[IV_SIZE] = {};
    unsigned char tag[TAG_SIZE] = {};
    uint64_t counter = 0;
};

off_t PageOffset(uint32_t block)
{
    return static_cast<off_t>(BlockStore::CacheFileHeader::DataOffset(PAGE) + block * PAGE);
}

void BM_ChainWrite(benchmark::State& state)
{
    ChainFixture fixture("chain-write");
    Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        fixture.Write();
    cpu.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLOCKS * BLOCK));
}

void BM_ChainWrite_Raw(benchmark::State& state)
{
    ChainFixture fixture("chain-write-raw");
    const int fd = ::open(fixture.storePath.c_str(), O_WRONLY);
    std::vector<RawLane> lanes(BLOCKS);
    Lanes threads(BLOCKS);
    const std::function<void(uint32_t)> job = [&](uint32_t block)
    {
        const int size = lanes[block].Seal(fixture.data.data() + block * BLOCK);
        benchmark::DoNotOptimize(::pwrite(fd, lanes[block].sealed.data(), size, PageOffset(block)));
    };
    Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        threads.Run(job);
    cpu.Report(state);
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLOCKS * BLOCK));
}

void BM_ChainCachedRead(benchmark::State& state)
{
    ChainFixture fixture("chain-read");
    fixture.chain->Call(fixture.chain->fileStore, &BlockStore::MemCacheControl::SetMemCacheEnabled, false);
    fixture.Write();
    std::string buffer(BLOCKS * BLOCK, '\0');
    if (fixture.Read(&buffer).ToString() != fixture.data)
        state.SkipWithError("the chain read other bytes than it wrote");
    Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.Read(&buffer).Data());
    cpu.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLOCKS * BLOCK));
}

void BM_ChainCachedRead_Raw(benchmark::State& state)
{
    ChainFixture fixture("chain-read-raw");
    const int fd = ::open(fixture.storePath.c_str(), O_RDWR);
    std::vector<RawLane> lanes(BLOCKS);
    std::vector<int> sizes(BLOCKS);
    std::vector<std::string> sealed(BLOCKS);
    for (uint32_t block = 0; block < BLOCKS; ++block)
    {
        sizes[block] = lanes[block].Seal(fixture.data.data() + block * BLOCK);
        ::pwrite(fd, lanes[block].sealed.data(), sizes[block], PageOffset(block));
        sealed[block].resize(sizes[block]);
    }
    std::string plain(BLOCKS * BLOCK, '\0');
    std::atomic<bool> verified{true};
    Lanes threads(BLOCKS);
    const std::function<void(uint32_t)> job = [&](uint32_t block)
    {
        benchmark::DoNotOptimize(::pread(fd, sealed[block].data(), sizes[block], PageOffset(block)));
        if (!lanes[block].Open(sealed[block].data(), sizes[block], plain.data() + block * BLOCK))
            verified = false;
    };
    Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        threads.Run(job);
    cpu.Report(state);
    ::close(fd);
    if (!verified || plain != fixture.data)
        state.SkipWithError("the reference read other bytes than it wrote");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLOCKS * BLOCK));
}

} // namespace

BENCHMARK(BM_ChainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainWrite_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainCachedRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainCachedRead_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
