#include "Common/Tuple/ConstTuple.h"

#include <stdexcept>

#include "Common/Tuple/TupleElementProto.h"

namespace
{
// Walks `steps` elements from the start; returns the offset reached and sets `walked` to the steps made
// before the end was reached.
size_t Walk(const char* data, size_t size, size_t steps, size_t& walked)
{
    size_t pos = 0;
    walked = 0;
    while (walked < steps && pos < size)
    {
        const size_t s = TupleElementProto::SizeAt(data + pos, size - pos);
        pos = s == 0 ? size : pos + s;
        ++walked;
    }
    return pos;
}
} // namespace

std::string ConstTupleDetail::ToHex(const char* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.resize(size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        const auto b = static_cast<unsigned char>(data[i]);
        hex[2 * i] = digits[b >> 4];
        hex[2 * i + 1] = digits[b & 0x0F];
    }
    return hex;
}

size_t ConstTuple::ElementCount() const
{
    size_t count = 0;
    Walk(m_data, m_size, ~size_t(0), count);
    return count;
}

TupleElement ConstTuple::Get(size_t index) const
{
    size_t walked = 0;
    const size_t pos = Walk(m_data, m_size, index, walked);
    if (walked < index || pos >= m_size)
        VELOR_THROW(std::out_of_range("elementIndex too big"), index, "elementCount:", ElementCount(),
                    "hexRepr:", ConstTupleDetail::ToHex(m_data, m_size));
    return TupleElementProto::ToTupleElement(TupleElementProto(m_data + pos, m_size - pos));
}

ConstTuple ConstTuple::SubTuple(size_t pos) const
{
    size_t walked = 0;
    const size_t offset = Walk(m_data, m_size, pos, walked);
    if (walked < pos)
        VELOR_THROW(std::out_of_range("ConstTuple::Subtuple 'pos' param out of range"), pos, ElementCount());
    return ConstTuple(m_data + offset, m_size - offset);
}

ConstTuple ConstTuple::SubTuple(size_t pos, size_t count) const
{
    size_t walked = 0;
    const size_t begin = Walk(m_data, m_size, pos, walked);
    size_t more = 0;
    const size_t end = walked == pos ? begin + Walk(m_data + begin, m_size - begin, count, more) : begin;
    if (walked < pos || more < count)
        VELOR_THROW(std::out_of_range("ConstTuple::Subtuple param out of range"), pos, count, ElementCount());
    return ConstTuple(m_data + begin, end - begin);
}

std::string ConstTupleDetail::ToPrettyString(const char* data, size_t size, int depth)
{
    if (depth > kMaxTupleNesting)
        VELOR_THROW(KeyValueParseException("Malformed tuple: sub-tuples nested too deep"), depth);
    std::string text = "(";
    size_t pos = 0;
    bool first = true;
    while (pos < size)
    {
        const size_t s = TupleElementProto::SizeAt(data + pos, size - pos);
        const TupleElement element = TupleElementProto::ToTupleElement(TupleElementProto(data + pos, size - pos));
        if (!first)
            text += ", ";
        first = false;
        if (element.GetType() == TupleElementType::Tuple)
            text += ToPrettyString(element.GetPointer(), element.GetLength(), depth + 1);
        else
            text += element.ToPrettyString();
        if (element.GetType() == TupleElementType::Invalid || s == 0)
            break;
        pos += s;
    }
    text += ")";
    return text;
}

std::string ConstTuple::ToPrettyString() const
{
    return ConstTupleDetail::ToPrettyString(m_data, m_size, 0);
}

std::ostream& operator<<(std::ostream& os, const ConstTuple& tuple)
{
    return os << tuple.ToPrettyString();
}
