#pragma once
// Tuple: an owning, growable tuple. Its bytes live in a MutableBuffer (heap memory the tuple owns); the
// ConstTuple view it derives from always starts at the buffer's first byte, its length is the tuple's length
// and the buffer's size its capacity, which may be larger.
//
// Builders (Make, MakeFromContainer) compute every element's size first and allocate once; appends (Put)
// resize to the exact new length, so build with Make or ExpandBuffer first when adding many elements.
// Size refusals (a fixed-mode element too long, an adaptive one of 2^32 bytes or more) are raised before
// anything changes, so a failed operation leaves the tuple as it was.
//
// An element may view bytes of the tuple it is written into (t.Put(t.Get(0)) is fine): growth copies into
// a new block before the old one is freed.
//
// Growing moves the bytes and invalidates every view of the tuple. No locking: several threads may read a
// tuple that none changes.

#include <cstddef>
#include <iterator>
#include <utility>

#include "Common/Buffers/MutableBuffer.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/TupleElementProto.h"

// How Tuple::Make sizes and writes one value. The general form goes through TupleElement; the common key
// parts have direct forms that write the same bytes without the kind dispatch.
template <class T> struct TupleValueCodec
{
    template <TupleElementProto::AllocationType A> static size_t Size(const T& value)
    {
        return TupleElementProto::NeededSize<A>(TupleElement(value));
    }
    template <TupleElementProto::AllocationType A> static char* Write(char* at, const T& value)
    {
        return TupleElementProto::Init<A>(at, TupleElement(value));
    }
};

template <> struct TupleValueCodec<uint8_t>
{
    template <TupleElementProto::AllocationType A> static size_t Size(uint8_t) { return 2; }
    template <TupleElementProto::AllocationType A> static char* Write(char* at, uint8_t value)
    {
        at[0] = static_cast<char>(TupleElementType::UInt8);
        at[1] = static_cast<char>(value);
        return at + 2;
    }
};

template <> struct TupleValueCodec<uint32_t>
{
    template <TupleElementProto::AllocationType A> static size_t Size(uint32_t) { return 5; }
    template <TupleElementProto::AllocationType A> static char* Write(char* at, uint32_t value)
    {
        at[0] = static_cast<char>(TupleElementType::UInt32);
        TupleBytes::Store32(at + 1, value);
        return at + 5;
    }
};

template <> struct TupleValueCodec<uint64_t>
{
    template <TupleElementProto::AllocationType A> static size_t Size(uint64_t) { return 9; }
    template <TupleElementProto::AllocationType A> static char* Write(char* at, uint64_t value)
    {
        at[0] = static_cast<char>(TupleElementType::UInt64);
        TupleBytes::Store64(at + 1, value);
        return at + 9;
    }
};

template <> struct TupleValueCodec<Uuid>
{
    template <TupleElementProto::AllocationType A> static size_t Size(const Uuid&) { return 17; }
    template <TupleElementProto::AllocationType A> static char* Write(char* at, const Uuid& value)
    {
        at[0] = static_cast<char>(TupleElementType::Uuid);
        std::memcpy(at + 1, value.data, 16);
        return at + 17;
    }
};

template <> struct TupleValueCodec<std::string>
{
    // A std::string's length is its size, except that an empty one is the empty text: the same effective
    // length TupleElement gives it.
    template <TupleElementProto::AllocationType A> static size_t Size(const std::string& text)
    {
        if constexpr (A == TupleElementProto::Fixed)
            return TupleElementProto::TrimFixedSizeTupleElement(text.size()) + 4;
        else
            return AdaptiveSize::NeededStringSizeAdaptive(text.c_str(), text.size());
    }
    template <TupleElementProto::AllocationType A> static char* Write(char* at, const std::string& text)
    {
        if constexpr (A == TupleElementProto::Fixed)
        {
            const size_t length = text.size();
            at[0] = static_cast<char>(TupleElementType::String);
            TupleBytes::Store16(at + 1, static_cast<uint16_t>(length));
            std::memcpy(at + 3, text.data(), length);
            at[3 + length] = 0;
            return at + 4 + length;
        }
        else
            return AdaptiveSize::InitStringAdaptive(at, MemRange(text.data(), text.size()));
    }
};

class Tuple : public ConstTuple
{
public:
    using ElementAllocationType = TupleElementProto::AllocationType;
    static constexpr ElementAllocationType Fixed = TupleElementProto::Fixed;
    static constexpr ElementAllocationType Adaptive = TupleElementProto::Adaptive;

    Tuple() = default;
    // A copy of the source's bytes in a buffer of exactly its length (no buffer for an empty source).
    explicit Tuple(const ConstTuple& other);
    Tuple(const Tuple& other);
    Tuple(Tuple&& other) noexcept;
    // Copies into the own buffer, which grows to the other's length when smaller and never shrinks.
    Tuple& operator=(const Tuple& other);
    Tuple& operator=(const ConstTuple& other);
    // Takes over the other's buffer; the other is left empty with no buffer.
    Tuple& operator=(Tuple&& other) noexcept;
    ~Tuple() override = default;

    void Put(const TupleElement& element) { PutImpl<Fixed>(element); }
    void PutAdaptive(const TupleElement& element) { PutImpl<Adaptive>(element); }

    // Replaces the element at `index`; past the end, Empty elements are appended until it lands there.
    void Set(size_t index, const TupleElement& element) { SetImpl<Fixed>(index, element); }
    void SetAdaptive(size_t index, const TupleElement& element) { SetImpl<Adaptive>(index, element); }

    // Keeps the first `count` elements, or appends Empty elements up to `count`.
    void Resize(size_t count);

    // New tuples: this tuple's bytes followed by the element (fixed mode) or by the other tuple's bytes.
    Tuple Combine(const TupleElement& element) const { return Combine(*this, element); }
    Tuple Combine(const ConstTuple& other) const { return Combine(*this, other); }
    static Tuple Combine(const ConstTuple& first, const TupleElement& element);
    static Tuple Combine(const ConstTuple& first, const ConstTuple& second);

    // One element per value (kinds as TupleElement maps them), one allocation.
    template <ElementAllocationType A = Fixed, class... Values> static Tuple Make(const Values&... values)
    {
        Tuple tuple;
        if constexpr (sizeof...(Values) != 0)
        {
            // All sizes first (refusals throw here, before anything is allocated), then one block.
            const size_t total = (TupleValueCodec<Values>::template Size<A>(values) + ...);
            tuple.AdoptBuffer(MutableBuffer(total));
            char* at = tuple.m_buffer.MutableData();
            ((at = TupleValueCodec<Values>::template Write<A>(at, values)), ...);
            tuple.m_size = total;
        }
        return tuple;
    }

    // One element per item of the container, in its order, one allocation.
    template <ElementAllocationType A = Fixed, class Container> static Tuple MakeFromContainer(const Container& items)
    {
        size_t total = 0;
        for (const auto& item : items)
            total += TupleElementProto::NeededSize<A>(TupleElement(item));
        Tuple tuple;
        tuple.ExpandBuffer(total);
        char* at = tuple.m_buffer.MutableData();
        for (const auto& item : items)
            at = TupleElementProto::Init<A>(at, TupleElement(item));
        tuple.SetSize(total);
        return tuple;
    }

    // Raises the capacity to exactly `size` when it is below, keeping the content.
    void ExpandBuffer(size_t size);
    // The view becomes the first `size` bytes of the buffer (std::out_of_range beyond the capacity).
    void SetSize(size_t size);
    // The view becomes the whole buffer.
    void ResetSize();
    size_t Capacity() const { return m_buffer.Size(); }
    // Writable bytes of the buffer (for filling a tuple read from elsewhere before SetSize).
    char* MutableData() { return m_buffer.MutableData(); }

    // Hands the buffer over; only on a tuple about to be discarded.
    MutableBuffer GetBuffer() &&;

private:
    template <ElementAllocationType A> void PutImpl(const TupleElement& element);
    template <ElementAllocationType A> void SetImpl(size_t index, const TupleElement& element);

    void Rebind() { m_data = m_buffer.MutableData(); }
    void AdoptBuffer(MutableBuffer&& buffer)
    {
        m_buffer = std::move(buffer);
        Rebind();
    }

    MutableBuffer m_buffer;
};

std::ostream& operator<<(std::ostream& os, const Tuple& tuple);
