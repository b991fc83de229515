// Hot paths of the foundation helpers beside the bare library calls they wrap.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <lz4.h>
#include <openssl/evp.h>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Checksum/Md5Checksum.h"
#include "Common/Compressor/Lz4Compressor.h"

namespace
{

constexpr size_t kBlockSize = 256 * 1024;

// Mixed text: words, numbers, paths and a sprinkle of random bytes, compressible about 2-4x.
const std::string& MixedText()
{
    static const std::string text = []
    {
        static const char* words[] = {"volmark", "block", "metadata", "the",   "of",      "sync",   "node",
                                      "file",    "cache", "/data/",   "error", "version", "object", "key"};
        std::mt19937 engine(42);
        std::string t;
        t.reserve(kBlockSize);
        while (t.size() < kBlockSize)
        {
            const uint32_t r = engine();
            switch (r % 8)
            {
            case 0:
                t += std::to_string(engine() % 100000);
                break;
            case 1:
                t.push_back(static_cast<char>(engine()));
                break;
            default:
                t += words[r % (sizeof(words) / sizeof(words[0]))];
            }
            t.push_back((r >> 8) % 11 == 0 ? '\n' : ' ');
        }
        t.resize(kBlockSize);
        return t;
    }();
    return text;
}

const std::string& CompressedText()
{
    static const std::string packed = []
    {
        std::string out(LZ4_compressBound(kBlockSize), '\0');
        const int n = LZ4_compress_default(MixedText().data(), out.data(), kBlockSize, static_cast<int>(out.size()));
        out.resize(n);
        return out;
    }();
    return packed;
}

void BM_Lz4Compress(benchmark::State& state)
{
    const Lz4Compressor compressor;
    const Buffer source(MixedText().data(), MixedText().size());
    std::vector<char> out(LZ4_compressBound(kBlockSize));
    BasicMutableBuffer destination(out.data(), out.size());
    for (auto _ : state)
    {
        MemRange packed = compressor.Compress(source, destination);
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}

void BM_Lz4Compress_Raw(benchmark::State& state)
{
    const std::string& text = MixedText();
    std::vector<char> out(LZ4_compressBound(kBlockSize));
    LZ4_stream_t lz4State;
    for (auto _ : state)
    {
        int n =
            LZ4_compress_fast_extState(&lz4State, text.data(), out.data(), kBlockSize, static_cast<int>(out.size()), 1);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}

void BM_Lz4Decompress(benchmark::State& state)
{
    const Lz4Compressor compressor;
    const Buffer source(CompressedText().data(), CompressedText().size());
    std::vector<char> out(kBlockSize);
    BasicMutableBuffer destination(out.data(), out.size());
    for (auto _ : state)
    {
        MemRange restored = compressor.Decompress(source, destination);
        benchmark::DoNotOptimize(restored);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}

void BM_Lz4Decompress_Raw(benchmark::State& state)
{
    const std::string& packed = CompressedText();
    std::vector<char> out(kBlockSize);
    for (auto _ : state)
    {
        int n = LZ4_decompress_safe(packed.data(), out.data(), static_cast<int>(packed.size()), kBlockSize);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}

void BM_Md5(benchmark::State& state)
{
    const std::string& text = MixedText();
    for (auto _ : state)
    {
        Md5Digest digest = CalculateMD5Digest(text.data(), text.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}

// The algorithm fetched once, as the checksum helper does.
void BM_Md5_Raw(benchmark::State& state)
{
    const std::string& text = MixedText();
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    for (auto _ : state)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(text.data(), text.size(), digest, &length, md5, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md5);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}

} // namespace

BENCHMARK(BM_Lz4Compress);
BENCHMARK(BM_Lz4Compress_Raw);
BENCHMARK(BM_Lz4Decompress);
BENCHMARK(BM_Lz4Decompress_Raw);
BENCHMARK(BM_Md5);
BENCHMARK(BM_Md5_Raw);
