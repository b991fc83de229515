#include "Common/Tuple/TupleElementIterator.h"

#include <stdexcept>

#include "Common/Tuple/TupleElementProto.h"

TupleElement TupleElementIterator::Get() const
{
    if (m_pos >= m_size)
        VELOR_THROW(std::out_of_range("TupleElementIterator past last element on key: " +
                                      ConstTuple(m_data, m_size).ToPrettyString()));
    return TupleElementProto::ToTupleElement(TupleElementProto(m_data + m_pos, m_size - m_pos));
}

TupleElementIterator& TupleElementIterator::operator++()
{
    if (m_pos < m_size)
    {
        const size_t s = TupleElementProto::SizeAt(m_data + m_pos, m_size - m_pos);
        m_pos = s == 0 ? m_size : m_pos + s;
    }
    return *this;
}
