#include "Common/Tuple/Tuple.h"

#include <cstring>
#include <stdexcept>

Tuple::Tuple(const ConstTuple& other) : ConstTuple()
{
    if (other.Size() != 0)
    {
        m_buffer = MutableBuffer(other.Data(), other.Size());
        Rebind();
        m_size = other.Size();
    }
}

Tuple::Tuple(const Tuple& other) : Tuple(static_cast<const ConstTuple&>(other)) {}

Tuple::Tuple(Tuple&& other) noexcept : ConstTuple(), m_buffer(std::move(other.m_buffer))
{
    Rebind();
    m_size = std::exchange(other.m_size, 0);
    other.m_data = nullptr;
}

Tuple& Tuple::operator=(const ConstTuple& other)
{
    if (other.Data() == m_data && other.Size() == m_size)
        return *this;
    if (m_buffer.Size() < other.Size())
    {
        // Copy into a new block first: `other` may view this tuple's bytes.
        MutableBuffer grown(other.Data(), other.Size());
        m_buffer = std::move(grown);
        Rebind();
    }
    else if (other.Size() != 0)
        std::memmove(m_buffer.MutableData(), other.Data(), other.Size());
    m_size = other.Size();
    return *this;
}

Tuple& Tuple::operator=(const Tuple& other)
{
    return *this = static_cast<const ConstTuple&>(other);
}

Tuple& Tuple::operator=(Tuple&& other) noexcept
{
    if (this == &other)
        return *this;
    m_buffer = std::move(other.m_buffer);
    Rebind();
    m_size = std::exchange(other.m_size, 0);
    other.m_data = nullptr;
    return *this;
}

void Tuple::ExpandBuffer(size_t size)
{
    if (m_buffer.Size() < size)
    {
        m_buffer.SetBufferSize(size);
        Rebind();
    }
}

void Tuple::SetSize(size_t size)
{
    if (size > m_buffer.Size())
        VELOR_THROW(std::out_of_range("Tuple size exceeds its buffer"), size, m_buffer.Size());
    Rebind();
    m_size = size;
}

void Tuple::ResetSize()
{
    Rebind();
    m_size = m_buffer.Size();
}

MutableBuffer Tuple::GetBuffer() &&
{
    m_data = nullptr;
    m_size = 0;
    return std::move(m_buffer);
}

template <Tuple::ElementAllocationType A> void Tuple::PutImpl(const TupleElement& element)
{
    const size_t needed = TupleElementProto::NeededSize<A>(element);
    const size_t newSize = m_size + needed;
    if (m_buffer.Size() < newSize)
    {
        // A new block of exactly the new length; the element is written before the old block goes, since it
        // may view bytes of this tuple.
        MutableBuffer grown(newSize);
        if (m_size)
            std::memcpy(grown.MutableData(), m_data, m_size);
        TupleElementProto::Init<A>(grown.MutableData() + m_size, element);
        m_buffer = std::move(grown);
        Rebind();
    }
    else
        TupleElementProto::Init<A>(m_data + m_size, element);
    m_size = newSize;
}

template void Tuple::PutImpl<Tuple::Fixed>(const TupleElement&);
template void Tuple::PutImpl<Tuple::Adaptive>(const TupleElement&);

template <Tuple::ElementAllocationType A> void Tuple::SetImpl(size_t index, const TupleElement& element)
{
    size_t pos = 0;
    size_t missing = 0;
    for (size_t step = 0; step < index; ++step)
    {
        if (pos < m_size)
        {
            const size_t s = TupleElementProto::SizeAt(m_data + pos, m_size - pos);
            pos = s == 0 ? m_size : pos + s;
        }
        else
            ++missing;
    }
    const size_t needed = TupleElementProto::NeededSize<A>(element);
    if (pos >= m_size)
    {
        const TupleElement empty(TupleElementEmpty);
        const size_t emptySize = TupleElementProto::NeededSize<A>(empty);
        const size_t newSize = m_size + missing * emptySize + needed;
        MutableBuffer grown(m_buffer.Size() < newSize ? newSize : m_buffer.Size());
        if (m_size)
            std::memcpy(grown.MutableData(), m_data, m_size);
        char* at = grown.MutableData() + m_size;
        for (size_t i = 0; i < missing; ++i)
            at = TupleElementProto::Init<A>(at, empty);
        TupleElementProto::Init<A>(at, element);
        m_buffer = std::move(grown);
        Rebind();
        m_size = newSize;
        return;
    }
    const size_t oldSize = TupleElementProto::SizeAt(m_data + pos, m_size - pos);
    // A size-0 element (Invalid or unknown tag) ends the tuple: everything after it is not part of it.
    const size_t tailBegin = oldSize == 0 ? m_size : pos + oldSize;
    const size_t replaced = tailBegin - pos;
    if (replaced == needed)
    {
        TupleElementProto::Init<A>(m_data + pos, element);
        return;
    }
    const size_t newSize = m_size - replaced + needed;
    const size_t tail = m_size - tailBegin;
    // Build into a new block: the element may view bytes that the move would overwrite.
    MutableBuffer rebuilt(m_buffer.Size() < newSize ? newSize : m_buffer.Size());
    std::memcpy(rebuilt.MutableData(), m_data, pos);
    TupleElementProto::Init<A>(rebuilt.MutableData() + pos, element);
    if (tail)
        std::memcpy(rebuilt.MutableData() + pos + needed, m_data + tailBegin, tail);
    m_buffer = std::move(rebuilt);
    Rebind();
    m_size = newSize;
}

template void Tuple::SetImpl<Tuple::Fixed>(size_t, const TupleElement&);
template void Tuple::SetImpl<Tuple::Adaptive>(size_t, const TupleElement&);

void Tuple::Resize(size_t count)
{
    size_t pos = 0;
    size_t missing = 0;
    for (size_t step = 0; step < count; ++step)
    {
        if (pos < m_size)
        {
            const size_t s = TupleElementProto::SizeAt(m_data + pos, m_size - pos);
            pos = s == 0 ? m_size : pos + s;
        }
        else
            ++missing;
    }
    if (missing == 0)
    {
        m_size = pos;
        return;
    }
    ExpandBuffer(m_size + missing);
    for (size_t i = 0; i < missing; ++i)
        m_data[m_size + i] = static_cast<char>(TupleElementType::Empty);
    m_size += missing;
}

Tuple Tuple::Combine(const ConstTuple& first, const TupleElement& element)
{
    const size_t needed = TupleElementProto::NeededSize<Fixed>(element);
    Tuple result;
    result.ExpandBuffer(first.Size() + needed);
    if (first.Size())
        std::memcpy(result.m_buffer.MutableData(), first.Data(), first.Size());
    TupleElementProto::Init<Fixed>(result.m_buffer.MutableData() + first.Size(), element);
    result.SetSize(first.Size() + needed);
    return result;
}

Tuple Tuple::Combine(const ConstTuple& first, const ConstTuple& second)
{
    Tuple result;
    result.ExpandBuffer(first.Size() + second.Size());
    if (first.Size())
        std::memcpy(result.m_buffer.MutableData(), first.Data(), first.Size());
    if (second.Size())
        std::memcpy(result.m_buffer.MutableData() + first.Size(), second.Data(), second.Size());
    result.SetSize(first.Size() + second.Size());
    return result;
}

std::ostream& operator<<(std::ostream& os, const Tuple& tuple)
{
    return os << tuple.ToPrettyString();
}
