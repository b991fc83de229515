// The block chain's hot paths beside their bare references: the LZ4 and AES-256-GCM stages (one block per
// request through the stage actor, against liblz4 and EVP on the same bytes), a memory-cache hit against
// hash-map lookups and memcpy, and the bit-flip repair against one decryption.
//
// The stage benchmarks time exactly the awaited stage call, from a runner actor (manual time); the blocks
// below come from a sink actor that hands over prepared blocks without copying, and restoring an input
// block happens outside the timed call, so the measured side does what the real path does and no more.

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <lz4.h>
#include <openssl/evp.h>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "BenchSupport.h"
#include "BlockStore/Compressor/BlockCompressor.h"
#include "BlockStore/CryptoStore/CryptoStore.h"
#include "BlockStore/MemCache/MemCacheBlockStore.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Crypto/IVGenerator.h"

using namespace BlockStore;

namespace
{
constexpr uint64_t kBlockSize = 1 << 20;

// Text runs mixed with noise: LZ4 halves it, like the mixed text of the measured ceilings.
std::string MixedText(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    static const char* words[] = {"block ", "chain ", "volmark ", "cache ", "stage ", "the ", "of ", "data "};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size)
    {
        if (random() % 4 == 0)
            for (int i = 0; i < 12; ++i)
                text.push_back(static_cast<char>(random()));
        else
            text += words[random() % 8];
    }
    text.resize(size);
    return text;
}

class BenchRunnerBase
{
public:
    virtual ~BenchRunnerBase() = default;
    virtual void Run(std::function<void()> code) = 0;
};

class BenchRunner : public CallableActor<BenchRunnerBase>
{
public:
    void Run(std::function<void()> code) override { code(); }
};

// The stage below: puts are dropped; a get hands over the one prepared block (moved, not copied).
class SinkStore : public CallableActor<BlockStoreBase>
{
public:
    void Put(PutRequest*) override {}
    std::vector<Block> Get(GetRequest*) override
    {
        std::vector<Block> blocks;
        blocks.push_back(std::move(prepared));
        return blocks;
    }
    void Truncate(TruncateRequest*) override {}
    void Delete(const FileId&) override {}
    void FlushAll() override {}
    void Flush(const VecINodeIds&) override {}

    Block prepared;
};

struct ChainRuntime
{
    ChainRuntime()
    {
        sink = new SinkStore();
        SinkStore* s = sink;
        sinkRef = system.CreateActorOf("BenchDataCache", [s] { return s; });
        auto* a = &allocator;
        auto next = sinkRef;
        compressor =
            system.CreateActorOf("BenchCompressor", [=]
                                 { return new BlockCompressor(std::make_unique<Lz4Compressor>(), next, nullptr, a); });
        auto iv = std::make_shared<IVGenerator>();
        crypto = system.CreateActorOf("BenchCryptoStore", [=] { return new CryptoStore(iv, next, nullptr, a); });
        runner = system.CreateActorOf("BenchChainRunner", [] { return new BenchRunner(); });
    }
    ~ChainRuntime()
    {
        for (const auto& actor : {runner, crypto, compressor, sinkRef})
            system.StopActor(actor, 30);
    }

    // Runs `code` on the runner and returns the seconds of the part it timed.
    double TimedOnRunner(const std::function<double()>& code)
    {
        double seconds = 0;
        ExternCall(MessagePriority::Normal, runner, &BenchRunnerBase::Run,
                   std::function<void()>([&] { seconds = code(); }));
        return seconds;
    }

    BlockBufferAllocator allocator{kBlockSize};
    ActorSystem system;
    SinkStore* sink = nullptr;
    ActorRef sinkRef, compressor, crypto, runner;
};

ChainRuntime& Chain()
{
    static ChainRuntime* runtime = []
    {
        auto* made = new ChainRuntime;
        Bench::AtEnd([made] { delete made; });
        return made;
    }();
    return *runtime;
}

template <class F> double Seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SizeArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(256 << 10)->Arg(1 << 20)->UseManualTime();
}

const SecureString& Key()
{
    static const SecureString key(32, '\x3c');
    return key;
}

// ---- compressor ------------------------------------------------------------------------------------------

void BM_CompressorStagePut(benchmark::State& state)
{
    ChainRuntime& chain = Chain();
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string text = MixedText(size, 1);
    PutRequest request;
    request.blocks.emplace_back(0, BlockBuffer(size, &chain.allocator));
    for (auto _ : state)
    {
        // The stage replaces the block's buffer: put the plain text back first (untimed).
        request.blocks[0].buffer.Clone(ToMemRange(text), MemRange());
        state.SetIterationTime(chain.TimedOnRunner(
            [&]
            {
                return Seconds(
                    [&] {
                        CurrentActor()->Await(MessagePriority::Normal, chain.compressor, &BlockStoreBase::Put,
                                              &request);
                    });
            }));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CompressorStagePut)->Apply(SizeArgs);

void BM_CompressorStagePut_Raw(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string text = MixedText(size, 1);
    std::string out(size, '\0');
    for (auto _ : state)
    {
        const double seconds = Seconds(
            [&]
            {
                benchmark::DoNotOptimize(LZ4_compress_fast(text.data(), out.data(), static_cast<int>(size),
                                                           static_cast<int>(out.size()), 1));
            });
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CompressorStagePut_Raw)->Apply(SizeArgs);

// A compressed block as the stage stores it (data and aux), to prepare gets from.
Block CompressedBlock(ChainRuntime& chain, const std::string& text)
{
    Block block(0, BlockBuffer(ToMemRange(text), MemRange(), &chain.allocator));
    BlockCompressor::CompressBlock(Lz4Compressor(), &block, &chain.allocator);
    return block;
}

void BM_CompressorStageGet(benchmark::State& state)
{
    ChainRuntime& chain = Chain();
    const size_t size = static_cast<size_t>(state.range(0));
    const Block stored = CompressedBlock(chain, MixedText(size, 2));
    for (auto _ : state)
    {
        // The sink hands this block over (untimed copy here, none in the timed call).
        chain.sink->prepared = Block(0, stored.buffer.Clone());
        GetRequest request;
        request.blocks = BlockInterval(0, 1);
        std::vector<Block> blocks;
        state.SetIterationTime(chain.TimedOnRunner(
            [&]
            {
                return Seconds(
                    [&] {
                        blocks = CurrentActor()->Await(MessagePriority::Normal, chain.compressor, &BlockStoreBase::Get,
                                                       &request);
                    });
            }));
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CompressorStageGet)->Apply(SizeArgs);

void BM_CompressorStageGet_Raw(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string text = MixedText(size, 2);
    std::string compressed(LZ4_compressBound(static_cast<int>(size)), '\0');
    compressed.resize(LZ4_compress_fast(text.data(), compressed.data(), static_cast<int>(size),
                                        static_cast<int>(compressed.size()), 1));
    std::string out(size, '\0');
    for (auto _ : state)
    {
        state.SetIterationTime(Seconds(
            [&]
            {
                benchmark::DoNotOptimize(LZ4_decompress_safe(
                    compressed.data(), out.data(), static_cast<int>(compressed.size()), static_cast<int>(out.size())));
            }));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CompressorStageGet_Raw)->Apply(SizeArgs);

// ---- crypto store ----------------------------------------------------------------------------------------

void BM_CryptoStagePut(benchmark::State& state)
{
    ChainRuntime& chain = Chain();
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string data = MixedText(size, 3);
    PutRequest request;
    request.cryptoKey = Key();
    request.blocks.emplace_back(0, BlockBuffer(size, &chain.allocator));
    for (auto _ : state)
    {
        request.blocks[0].buffer.Clone(ToMemRange(data), MemRange());
        state.SetIterationTime(chain.TimedOnRunner(
            [&]
            {
                return Seconds(
                    [&]
                    { CurrentActor()->Await(MessagePriority::Normal, chain.crypto, &BlockStoreBase::Put, &request); });
            }));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CryptoStagePut)->Apply(SizeArgs);

// EVP AES-256-GCM on the same bytes with the same key, one context reused, a new IV each time as the
// stage's blocks get.
void BM_CryptoStagePut_Raw(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string data = MixedText(size, 3);
    std::string out(size, '\0');
    unsigned char tag[16];
    unsigned char iv[12] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* key = reinterpret_cast<const unsigned char*>(Key().data());
    uint64_t counter = 0;
    for (auto _ : state)
    {
        ++counter;
        std::memcpy(iv, &counter, sizeof(counter));
        state.SetIterationTime(Seconds(
            [&]
            {
                int written = 0;
                EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
                EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(size));
                EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + written, &written);
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
            }));
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CryptoStagePut_Raw)->Apply(SizeArgs);

// An encrypted block as the stage stores it.
Block EncryptedBlock(ChainRuntime& chain, const std::string& data, const std::string& iv)
{
    Block block(0, BlockBuffer(ToMemRange(data), MemRange(), &chain.allocator));
    AESCipher cipher;
    BlockBuffer out(data.size(), &chain.allocator);
    const AESCipher::Tag sealedTag = cipher.Encrypt(block.buffer, &out, Key(), iv);
    const std::string tag(sealedTag.begin(), sealedTag.end());
    block.buffer = std::move(out);
    block.SetAuxData({{"iv", iv}, {"tag", tag}});
    return block;
}

void BM_CryptoStageGet(benchmark::State& state)
{
    ChainRuntime& chain = Chain();
    const size_t size = static_cast<size_t>(state.range(0));
    const Block stored = EncryptedBlock(chain, MixedText(size, 4), std::string(12, '\x07'));
    for (auto _ : state)
    {
        chain.sink->prepared = Block(0, stored.buffer.Clone());
        GetRequest request;
        request.blocks = BlockInterval(0, 1);
        request.cryptoKey = Key();
        std::vector<Block> blocks;
        state.SetIterationTime(chain.TimedOnRunner(
            [&]
            {
                return Seconds(
                    [&] {
                        blocks = CurrentActor()->Await(MessagePriority::Normal, chain.crypto, &BlockStoreBase::Get,
                                                       &request);
                    });
            }));
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CryptoStageGet)->Apply(SizeArgs);

void BM_CryptoStageGet_Raw(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string data = MixedText(size, 4);
    const std::string iv(12, '\x07');
    std::string cipherText(size, '\0');
    unsigned char tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* key = reinterpret_cast<const unsigned char*>(Key().data());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
    int written = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, ivBytes);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipherText.data()), &written,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(size));
    EVP_EncryptFinal_ex(ctx, nullptr, &written);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    std::string out(size, '\0');
    for (auto _ : state)
    {
        state.SetIterationTime(Seconds(
            [&]
            {
                int n = 0;
                EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, ivBytes);
                EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                                  reinterpret_cast<const unsigned char*>(cipherText.data()), static_cast<int>(size));
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
                benchmark::DoNotOptimize(
                    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n));
            }));
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CryptoStageGet_Raw)->Apply(SizeArgs);

// ---- memory cache hit ------------------------------------------------------------------------------------

void HitArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(4 << 10)->Arg(256 << 10);
}

// A 4-block read served from memory: the lookup of the leading cached run and the copies handed to the
// caller, as the file store's read takes them.
void BM_MemCacheHit(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    BlockBufferAllocator allocator(size);
    MemCacheBlockStore stage(nullptr, nullptr, size);
    stage.ApplyConfig({Config::Setting("FileStore.MemCacheSize", uint64_t(64) << 20)});
    const FileId file(Version(1, 1));
    const std::string data = MixedText(size, 5);
    // Fill the LRU as a fetch would (hits need no downstream).
    BlockMemCache& cache = stage.GetMutableCache();
    for (uint32_t id = 0; id < 4; ++id)
        cache.Put(ExtendedObjectId(file), id, Block(id, BlockBuffer(ToMemRange(data), MemRange(), &allocator)));
    for (auto _ : state)
    {
        GetRequest request;
        request.fileId = file;
        request.blocks = BlockInterval(0, 4);
        CachedResult cached = stage.GetCached(&request, false);
        std::vector<Block> copies;
        copies.reserve(cached.blocks.size());
        for (const Block* block : cached.blocks)
            copies.emplace_back(block->id, block->buffer.Clone());
        benchmark::DoNotOptimize(copies.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * size));
}
BENCHMARK(BM_MemCacheHit)->Apply(HitArgs);

// The same bytes from a hash map: each cached entry is a block's raw buffer, the 1024-byte aux area and
// the data, copied into buffers made beforehand.
void BM_MemCacheHit_Raw(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string raw = std::string(1024, '\0') + MixedText(size, 5);
    std::unordered_map<uint64_t, std::string> map;
    for (uint64_t id = 0; id < 4; ++id)
        map.emplace(id, raw);
    std::vector<std::string> out(4, std::string(raw.size(), '\0'));
    for (auto _ : state)
    {
        for (uint64_t id = 0; id < 4; ++id)
        {
            const auto found = map.find(id);
            std::memcpy(out[id].data(), found->second.data(), found->second.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * size));
}
BENCHMARK(BM_MemCacheHit_Raw)->Apply(HitArgs);

// ---- bit-flip repair -------------------------------------------------------------------------------------

void BM_BitFlipResolve(benchmark::State& state)
{
    const size_t size = 1 << 20;
    const std::string plain = MixedText(size, 6);
    const std::string iv(12, '\x09');
    AESCipher cipher;
    MutableBuffer sealed(size);
    const AESCipher::Tag sealedTag = cipher.Encrypt(Buffer(plain.data(), size), &sealed, Key(), iv);
    const std::string tag(sealedTag.begin(), sealedTag.end());
    std::string ciphertext = sealed.ToString();
    MutableBuffer output(size);
    const size_t bit = 4 * size + 3; // the middle byte
    for (auto _ : state)
    {
        ciphertext[bit / 8] ^= char(1 << (bit % 8)); // damage (the repair below undoes it)
        BasicMutableBuffer damaged(ciphertext.data(), size);
        benchmark::DoNotOptimize(CryptoStore::ResolveBitFlip(cipher, &damaged, &output, Key(), iv, tag));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_BitFlipResolve);

// One authenticated EVP AES-256-GCM decryption of the same megabyte, one context reused.
void BM_BitFlipResolve_Raw(benchmark::State& state)
{
    const size_t size = 1 << 20;
    const std::string plain = MixedText(size, 6);
    const std::string iv(12, '\x09');
    AESCipher cipher;
    MutableBuffer sealed(size);
    const AESCipher::Tag sealedTag = cipher.Encrypt(Buffer(plain.data(), size), &sealed, Key(), iv);
    const std::string tag(sealedTag.begin(), sealedTag.end());
    std::string out(size, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* key = reinterpret_cast<const unsigned char*>(Key().data());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
    for (auto _ : state)
    {
        int n = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, ivBytes);
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(sealed.Data()), static_cast<int>(size));
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data()));
        benchmark::DoNotOptimize(EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n));
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_BitFlipResolve_Raw);

} // namespace
