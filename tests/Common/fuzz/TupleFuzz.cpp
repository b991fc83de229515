// libFuzzer target for the decoders of stored bytes: tuples (walk, decode, print, compare, slice, edit) and
// versions and version vectors. Every call must either succeed or throw; reading outside the input or
// breaking the order's antisymmetry is a bug (AddressSanitizer or the trap reports it).
//
// The first input byte picks the decoder; the rest is the bytes. Halves are copied into their own heap
// blocks so that a read past one half is caught instead of landing in the other.

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "Common/BasicTypes/VersionVector.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Tuple/TupleElementIterator.h"

namespace
{
std::unique_ptr<char[]> Copy(const char* data, size_t size)
{
    std::unique_ptr<char[]> block(new char[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    return block;
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

template <class F> void Try(F&& f)
{
    try
    {
        f();
    }
    catch (const std::exception&)
    {
    }
}

void ReadElement(const TupleElement& e)
{
    switch (e.GetType())
    {
    case TupleElementType::String:
    case TupleElementType::MemRange:
        (void)e.TextAsString();
        break;
    case TupleElementType::Tuple:
        (void)e.AsTuple().ElementCount();
        break;
    default:
        (void)e.ToPrettyString();
        break;
    }
}

// Element-by-element comparison through the single-element interface, without the shared-prefix shortcut.
int ReferenceCompare(const ConstTuple& a, const ConstTuple& b)
{
    size_t l = 0;
    size_t r = 0;
    for (;;)
    {
        if (l >= a.Size())
            return r < b.Size() ? -1 : 0;
        if (r >= b.Size())
            return 1;
        const TupleElementProto lp(a.Data() + l, a.Size() - l);
        const TupleElementProto rp(b.Data() + r, b.Size() - r);
        const size_t ls = TupleElementProto::Size(lp);
        const size_t rs = TupleElementProto::Size(rp);
        if (const int c = Sign(TupleElementProto::Compare(lp, rp, true)))
            return c;
        l = ls == 0 ? a.Size() : l + ls;
        r = rs == 0 ? b.Size() : r + rs;
    }
}

void FuzzTuple(const char* data, size_t size)
{
    const ConstTuple t(data, size);
    Try([&] { (void)t.ElementCount(); });
    Try([&] { (void)t.ToPrettyString(); });
    Try(
        [&]
        {
            for (TupleElementIterator it(t); it.IsValid(); ++it)
                ReadElement(it.Get());
        });
    Try(
        [&]
        {
            for (size_t i = 0; i < 64; ++i)
                ReadElement(t.Get(i));
        });
    Try([&] { (void)t.SubTuple(1, 2).ToPrettyString(); });
    Try([&] { (void)t.Compare(t, true); });
    Try([&] { (void)t.Compare(t, false); });
    Try(
        [&]
        {
            Tuple copy(t);
            copy.Set(0, copy.Get(copy.ElementCount() > 1 ? 1 : 0));
            copy.PutAdaptive(ConstTuple(copy));
            copy.Resize(2);
        });

    const size_t half = size / 2;
    const auto left = Copy(data, half);
    const auto right = Copy(data + half, size - half);
    const ConstTuple a(left.get(), half);
    const ConstTuple b(right.get(), size - half);
    int ab = 2;
    int ba = 2;
    Try([&] { ab = Sign(a.Compare(b, true)); });
    Try([&] { ba = Sign(b.Compare(a, true)); });
    if (ab != 2 && ba != 2 && ab != -ba)
        __builtin_trap();
    // The tuple comparison (which skips shared bytes) must agree with comparing element by element.
    int reference = 2;
    Try([&] { reference = ReferenceCompare(a, b); });
    if (ab != 2 && reference != 2 && ab != reference)
        __builtin_trap();
    Try([&] { (void)a.Compare(b, false); });
}

void FuzzVersions(const char* data, size_t size)
{
    const MemRange range(data, size);
    Try(
        [&]
        {
            const VersionVector v = VersionVector::Deserialize(range);
            MutableBuffer out;
            const size_t written = v.Serialize(&out, 0);
            // What was read must write back to the same bytes.
            if (written > size || std::memcmp(out.Data(), data, written) != 0)
                __builtin_trap();
            if (!v.Equal(v) || v.LessThan(v) || !v.LessOrEqual(v))
                __builtin_trap();
        });
    Try([&] { (void)Version::Deserialize(range); });
    Try([&] { (void)Version::Deserialize(range, KeyStackV2); });

    const size_t half = size / 2;
    const auto left = Copy(data, half);
    const auto right = Copy(data + half, size - half);
    Try(
        [&]
        {
            const VersionVector a = VersionVector::Deserialize(MemRange(left.get(), half));
            const VersionVector b = VersionVector::Deserialize(MemRange(right.get(), size - half));
            if (a.LessThan(b) && b.LessOrEqual(a))
                __builtin_trap();
            if (a.Equal(b) != b.Equal(a))
                __builtin_trap();
            VersionVector merged = a;
            merged += b;
            if (!a.LessOrEqual(merged) || !b.LessOrEqual(merged))
                __builtin_trap();
        });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const auto body = Copy(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    if (bytes[0] & 1)
        FuzzVersions(body.get(), size - 1);
    else
        FuzzTuple(body.get(), size - 1);
    return 0;
}
