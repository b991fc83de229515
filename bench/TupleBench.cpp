// Tuple encoding, decoding and comparison on a typical key (partition byte, u32, 16-byte UUID, 20-character
// name), each beside the simplest hand-written equivalent on the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "Common/BasicTypes/Uuid.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Tuple/TupleElementIterator.h"

namespace
{
struct KeyFields
{
    uint8_t partition = 7;
    uint32_t id = 0x12345678;
    Uuid uuid = ToUuid("00112233-4455-6677-8899-aabbccddeeff");
    std::string name = "quarterly-report.pdf"; // 20 characters
};

const KeyFields& Fields()
{
    static const KeyFields fields;
    return fields;
}

// The same layout the fixed-mode tuple writes: 02 p | 03 u32 | 06 uuid | 01 u16 len name 00  (48 bytes).
constexpr size_t kPackedSize = 2 + 5 + 17 + 3 + 20 + 1;

std::unique_ptr<char[]> PackByHand(const KeyFields& f)
{
    std::unique_ptr<char[]> out(new char[kPackedSize]);
    char* p = out.get();
    *p++ = 2;
    *p++ = static_cast<char>(f.partition);
    *p++ = 3;
    std::memcpy(p, &f.id, 4);
    p += 4;
    *p++ = 6;
    std::memcpy(p, f.uuid.data, 16);
    p += 16;
    *p++ = 1;
    const uint16_t length = static_cast<uint16_t>(f.name.size());
    std::memcpy(p, &length, 2);
    p += 2;
    std::memcpy(p, f.name.data(), f.name.size());
    p += f.name.size();
    *p = 0;
    return out;
}

void BM_TupleEncode(benchmark::State& state)
{
    const KeyFields& f = Fields();
    for (auto _ : state)
    {
        Tuple key = Tuple::Make(f.partition, f.id, f.uuid, f.name);
        benchmark::DoNotOptimize(key.Data());
    }
}
BENCHMARK(BM_TupleEncode);

void BM_TupleEncode_Memcpy(benchmark::State& state)
{
    const KeyFields& f = Fields();
    for (auto _ : state)
    {
        auto key = PackByHand(f);
        benchmark::DoNotOptimize(key.get());
    }
}
BENCHMARK(BM_TupleEncode_Memcpy);

void BM_TupleDecode(benchmark::State& state)
{
    const Tuple key = Tuple::Make(Fields().partition, Fields().id, Fields().uuid, Fields().name);
    for (auto _ : state)
    {
        TupleElementIterator it(key);
        const uint64_t partition = it.Get().ScalarAsUint64();
        ++it;
        const uint64_t id = it.Get().ScalarAsUint64();
        ++it;
        const TupleElement uuid = it.Get();
        ++it;
        const TupleElement name = it.Get();
        benchmark::DoNotOptimize(partition);
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(uuid.GetUuidBytes());
        benchmark::DoNotOptimize(name.GetPointer());
    }
}
BENCHMARK(BM_TupleDecode);

void BM_TupleDecode_Raw(benchmark::State& state)
{
    const auto packed = PackByHand(Fields());
    for (auto _ : state)
    {
        const char* p = packed.get();
        const uint8_t partition = static_cast<uint8_t>(p[1]);
        uint32_t id;
        std::memcpy(&id, p + 3, 4);
        const char* uuid = p + 8;
        uint16_t length;
        std::memcpy(&length, p + 25, 2);
        const char* name = p + 27;
        benchmark::DoNotOptimize(partition);
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(uuid);
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_TupleDecode_Raw);

// Two keys that differ only in the last character of the name: the comparison walks every element.
void BM_TupleCompare(benchmark::State& state)
{
    const KeyFields& f = Fields();
    const Tuple a = Tuple::Make(f.partition, f.id, f.uuid, f.name);
    std::string other = f.name;
    other.back() = 'g';
    const Tuple b = Tuple::Make(f.partition, f.id, f.uuid, other);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a.Compare(b));
    }
}
BENCHMARK(BM_TupleCompare);

void BM_TupleCompare_Memcmp(benchmark::State& state)
{
    const KeyFields& f = Fields();
    const Tuple a = Tuple::Make(f.partition, f.id, f.uuid, f.name);
    std::string other = f.name;
    other.back() = 'g';
    const Tuple b = Tuple::Make(f.partition, f.id, f.uuid, other);
    const char* pa = a.Data();
    const char* pb = b.Data();
    size_t size = a.Size();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(pa);
        benchmark::DoNotOptimize(pb);
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(std::memcmp(pa, pb, size));
    }
}
BENCHMARK(BM_TupleCompare_Memcmp);
} // namespace
