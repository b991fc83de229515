#include "Common/Tuple/TupleElementIterator.h"

#include <stdexcept>

void TupleElementIterator::ThrowPastEnd() const
{
    VELOR_THROW(std::out_of_range("TupleElementIterator past last element on key: " +
                                  ConstTuple(m_data, m_size).ToPrettyString()));
}
