// The hub transport's frame codec and body compression against hand-written and bare-LZ4 references.
//
//   BM_FrameCodec      encode a frame with a 40-byte header (names of 10 and 7 bytes, a compressed-length
//                      option) and a 256-byte body, then decode those bytes into a frame from the factory,
//                      as a connection reads it (fixed header, buffers sized, options parsed)
//   BM_FrameCodec_Raw  the same bytes packed by hand into a new buffer and parsed into a plain struct (two
//                      strings, the type id looked up in a hash set)
//   BM_FrameCompress   compress and decompress the body through the transport's compressor (4 KiB, 1 MiB
//                      of mixed text)
//   BM_FrameCompress_Raw  LZ4_compress_fast (acceleration 1) and LZ4_decompress_safe into preallocated
//                      buffers

#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>
#include <lz4.h>

#include "Actors/Serializers/RequestMessage.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Common/Compressor/Lz4Compressor.h"

namespace
{

std::string TransportText(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    static const char* words[] = {"record ", "entry ", "volmark ", "version ", "key ", "the ", "of ", "node "};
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

const std::string kSender = "0123456789";
const std::string kActor = "/Service";

void BM_FrameCodec(benchmark::State& state)
{
    RequestMessage registers; // type id 10 in the registry
    const std::string body = TransportText(256, 3);
    TcpActorMessageFactory factory;
    for (auto _ : state)
    {
        TcpActorMessage out;
        out.typeId = 10;
        out.senderName = kSender;
        out.actorName = kActor;
        out.uncompressedLength = 1000;
        out.bodyBuffer = std::make_unique<MutableBuffer>(body.data(), body.size());
        out.bodyLength = body.size();
        out.EncodeHeaders();
        const auto ranges = out.GetBuffers();

        auto in = factory.CreateMessage();
        std::memcpy(in->GetFixedHeaderMutable().Data(), ranges[0].Data(), 8);
        if (!in->DecodeFixedHeader())
            state.SkipWithError("header refused");
        in->headerBuffer = std::make_unique<MutableBuffer>(in->optHeaderLength);
        in->bodyBuffer = std::make_unique<MutableBuffer>(in->bodyLength);
        std::memcpy(in->headerBuffer->MutableData(), ranges[1].Data(), in->optHeaderLength);
        std::memcpy(in->bodyBuffer->MutableData(), ranges[2].Data(), in->bodyLength);
        if (!in->DecodeOptHeaders())
            state.SkipWithError("options refused");
        benchmark::DoNotOptimize(in);
    }
}
BENCHMARK(BM_FrameCodec);

struct PlainFrame
{
    int16_t typeId = 0;
    uint32_t uncompressed = 0;
    std::string sender;
    std::string actor;
    std::vector<char> body;
};

void Put16(char* p, uint16_t v)
{
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v);
}
void Put32(char* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v >> 16));
    Put16(p + 2, static_cast<uint16_t>(v));
}
uint16_t Get16(const char* p)
{
    return static_cast<uint16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}
uint32_t Get32(const char* p)
{
    return (static_cast<uint32_t>(Get16(p)) << 16) | Get16(p + 2);
}

void BM_FrameCodec_Raw(benchmark::State& state)
{
    const std::string body = TransportText(256, 3);
    const std::unordered_set<int16_t> registered = {10, 11};
    for (auto _ : state)
    {
        // Pack: fixed header, options 1, 2, 3, padding, body, into one new buffer.
        std::vector<char> wire(40 + body.size(), 0);
        char* p = wire.data();
        Put16(p, 10);
        Put16(p + 2, 40);
        Put32(p + 4, static_cast<uint32_t>(body.size()));
        p += 8;
        p[0] = 1;
        Put16(p + 2, static_cast<uint16_t>(kSender.size() + 4));
        std::memcpy(p + 4, kSender.data(), kSender.size());
        p += 4 + kSender.size();
        p[0] = 2;
        Put16(p + 2, static_cast<uint16_t>(kActor.size() + 4));
        std::memcpy(p + 4, kActor.data(), kActor.size());
        p += 4 + kActor.size();
        p[0] = 3;
        p[1] = 1;
        Put32(p + 2, 1000);
        std::memcpy(wire.data() + 40, body.data(), body.size());

        // Parse.
        PlainFrame in;
        const char* q = wire.data();
        in.typeId = static_cast<int16_t>(Get16(q));
        const uint16_t total = Get16(q + 2);
        const uint32_t bodyLength = Get32(q + 4);
        if (!registered.count(in.typeId) || total < 8 || bodyLength == 0)
            state.SkipWithError("header refused");
        const char* option = q + 8;
        const char* end = q + total;
        while (option < end)
        {
            if (option[0] == 3)
            {
                in.uncompressed = Get32(option + 2);
                option += 6;
            }
            else if (option[0] == 1 || option[0] == 2)
            {
                const uint16_t length = Get16(option + 2);
                (option[0] == 1 ? in.sender : in.actor).assign(option + 4, length - 4);
                option += length;
            }
            else
            {
                break;
            }
        }
        in.body.assign(q + total, q + total + bodyLength);
        benchmark::DoNotOptimize(in);
    }
}
BENCHMARK(BM_FrameCodec_Raw);

void BM_FrameCompress(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string text = TransportText(size, 5);
    TcpMessageCompressor compressor(std::make_unique<Lz4Compressor>(1), true);
    TcpActorMessage frame;
    frame.typeId = 10;
    frame.bodyBuffer = std::make_unique<MutableBuffer>(text.data(), text.size());
    frame.bodyLength = text.size();
    for (auto _ : state)
    {
        // Decompression restores the body, so every turn compresses the same text.
        if (!compressor.CompressMessage(&frame) || !compressor.DecompressMessage(&frame))
            state.SkipWithError("did not round-trip");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FrameCompress)->Arg(4 << 10)->Arg(1 << 20);

void BM_FrameCompress_Raw(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string text = TransportText(size, 5);
    std::vector<char> compressed(size);
    std::vector<char> restored(size);
    for (auto _ : state)
    {
        const int c =
            LZ4_compress_fast(text.data(), compressed.data(), static_cast<int>(size), static_cast<int>(size), 1);
        const int u = LZ4_decompress_safe(compressed.data(), restored.data(), c, static_cast<int>(size));
        if (c <= 0 || u != static_cast<int>(size))
            state.SkipWithError("did not round-trip");
        benchmark::DoNotOptimize(restored.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FrameCompress_Raw)->Arg(4 << 10)->Arg(1 << 20);

} // namespace
