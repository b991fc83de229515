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
    template <ElementAllocationType A = Fixed, class... Values>
    static Tuple Make(const Values&... values)
    {
        Tuple tuple;
        if constexpr (sizeof...(Values) != 0)
        {
            const TupleElement elements[] = {TupleElement(values)...};
            size_t total = 0;
            for (const TupleElement& e : elements)
                total += TupleElementProto::NeededSize<A>(e);
            tuple.ExpandBuffer(total);
            char* at = tuple.m_buffer.MutableData();
            for (const TupleElement& e : elements)
                at = TupleElementProto::Init<A>(at, e);
            tuple.SetSize(total);
        }
        return tuple;
    }

    // One element per item of the container, in its order, one allocation.
    template <ElementAllocationType A = Fixed, class Container>
    static Tuple MakeFromContainer(const Container& items)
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
    template <ElementAllocationType A>
    void PutImpl(const TupleElement& element);
    template <ElementAllocationType A>
    void SetImpl(size_t index, const TupleElement& element);

    void Rebind()
    {
        m_data = m_buffer.MutableData();
    }

    MutableBuffer m_buffer;
};

std::ostream& operator<<(std::ostream& os, const Tuple& tuple);
