#include "Common/Tuple/TupleElement.h"

#include <stdexcept>

#include "Common/Tuple/ConstTuple.h"

TupleElement::Data::Data(const char* text, size_t len) : length(len), ptr(text)
{
    if (len == kNoLength)
    {
        if (text == nullptr)
        {
            length = 0;
            return;
        }
        const size_t textLength = std::strlen(text);
        if (textLength + 1 < textLength)
            VELOR_THROW(InvalidArgumentException("Cannot create tuple - too long string element"), textLength);
        length = textLength + 1;
    }
}

TupleElement::TupleElement(const ConstTuple& tuple) : m_type(TupleElementType::Tuple)
{
    m_view.length = tuple.Size();
    m_view.ptr = tuple.Data();
}

uint64_t TupleElement::ScalarAsUint64() const
{
    switch (m_type)
    {
    case TupleElementType::UInt8:
    case TupleElementType::UInt32:
    case TupleElementType::UInt64:
        return m_scalar;
    default:
        VELOR_THROW(std::runtime_error("TupleElement is not scalar type"), static_cast<unsigned>(m_type));
    }
}

std::string TupleElement::TextAsString() const
{
    if (m_type != TupleElementType::String && m_type != TupleElementType::MemRange)
        VELOR_THROW(std::runtime_error("TupleElement is not a string or mem-range type"),
                    static_cast<unsigned>(m_type));
    return m_view.length && m_view.ptr ? std::string(m_view.ptr, m_view.length) : std::string();
}

ConstTuple TupleElement::AsTuple() const
{
    return ConstTuple(m_view.ptr, m_view.length);
}

MemRange TupleElement::AsMemRange() const
{
    return m_view.length ? MemRange(m_view.ptr, m_view.length) : MemRange();
}

Version TupleElement::AsVersion() const
{
    if (m_type != TupleElementType::Version)
        VELOR_THROW(std::runtime_error("TupleElement is not a version type"), static_cast<unsigned>(m_type));
    return Version(NodeId(m_version.node), m_version.counter);
}

Uuid TupleElement::AsUuid() const
{
    if (m_type != TupleElementType::Uuid)
        VELOR_THROW(std::runtime_error("TupleElement is not a uuid type"), static_cast<unsigned>(m_type));
    Uuid uuid;
    std::memcpy(uuid.data, m_uuid, 16);
    return uuid;
}

std::string TupleElement::ToPrettyString() const
{
    switch (m_type)
    {
    case TupleElementType::String:
    {
        std::string text = "\"";
        for (size_t i = 0; i < m_view.length && m_view.ptr; ++i)
            text += m_view.ptr[i] == 0 ? '.' : m_view.ptr[i];
        text += '"';
        return text;
    }
    case TupleElementType::UInt8:
    case TupleElementType::UInt32:
    case TupleElementType::UInt64:
        return std::to_string(m_scalar);
    case TupleElementType::Version:
        return AsVersion().ToString();
    case TupleElementType::Uuid:
        return ToString(AsUuid());
    case TupleElementType::Tuple:
        return AsTuple().ToPrettyString();
    case TupleElementType::MemRange:
        return ConstTupleDetail::ToHex(m_view.ptr, m_view.ptr ? m_view.length : 0);
    case TupleElementType::Any:
        return "__any__";
    case TupleElementType::Min:
        return "__min__";
    case TupleElementType::Max:
        return "__max__";
    case TupleElementType::Empty:
        return "__empty__";
    case TupleElementType::Invalid:
        return "__invalid__";
    case TupleElementType::AnySuffix:
        return "__any_suffix__";
    default:
        return "__unknown_type__";
    }
}

std::ostream& operator<<(std::ostream& os, const TupleElement& element)
{
    return os << element.ToPrettyString();
}
