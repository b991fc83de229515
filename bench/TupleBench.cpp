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

// The same four elements decoded by hand with the checks the iterator makes: a tag within the bytes, the
// element's size from its tag (and length field) inside the bytes left, a text's length field (0: up to its
// terminator).
struct HandDecoder
{
    const char* p;
    size_t size;
    size_t pos = 0;
    bool ok = true;

    // The position of the element of `tag` with `fixed` bytes; false when it is not there or overruns.
    bool Fixed(uint8_t tag, size_t fixed)
    {
        if (pos >= size || static_cast<uint8_t>(p[pos]) != tag || fixed > size - pos)
            return ok = false;
        return true;
    }
    uint64_t Scalar(uint8_t tag, size_t fixed)
    {
        if (!Fixed(tag, fixed))
            return 0;
        uint64_t value = 0;
        std::memcpy(&value, p + pos + 1, fixed - 1);
        pos += fixed;
        return value;
    }
    const char* Bytes(uint8_t tag, size_t fixed)
    {
        if (!Fixed(tag, fixed))
            return nullptr;
        const char* at = p + pos + 1;
        pos += fixed;
        return at;
    }
    const char* Text(size_t* length)
    {
        if (!Fixed(1, 3))
            return nullptr;
        uint16_t stored;
        std::memcpy(&stored, p + pos + 1, 2);
        size_t elementSize = 3 + stored + 1;
        if (stored == 0)
        {
            const void* zero = std::memchr(p + pos + 3, 0, size - pos - 3);
            if (zero == nullptr)
                return ok = false, nullptr;
            elementSize = static_cast<size_t>(static_cast<const char*>(zero) - (p + pos)) + 1;
        }
        if (elementSize > size - pos)
            return ok = false, nullptr;
        const char* at = p + pos + 3;
        *length = stored;
        pos += elementSize;
        return at;
    }
};

void BM_TupleDecode_Raw(benchmark::State& state)
{
    const auto packed = PackByHand(Fields());
    for (auto _ : state)
    {
        const char* bytes = packed.get();
        size_t size = kPackedSize;
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(size);
        HandDecoder decoder{bytes, size};
        const uint64_t partition = decoder.Scalar(2, 2);
        const uint64_t id = decoder.Scalar(3, 5);
        const char* uuid = decoder.Bytes(6, 17);
        size_t length = 0;
        const char* name = decoder.Text(&length);
        if (!decoder.ok)
        {
            state.SkipWithError("the hand-written decoder refused the key");
            break;
        }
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
