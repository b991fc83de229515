#include "Common/Buffers/MemRangeStreamBuf.h"

MemRangeStreamBuf::MemRangeStreamBuf(const MemRange& range)
    : m_begin(range.Data()), m_length(static_cast<std::streamsize>(range.Size()))
{
    setg(m_begin, m_begin, m_begin + m_length);
    setp(m_begin, m_begin + m_length);
}

MemRangeStreamBuf::pos_type MemRangeStreamBuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                       std::ios_base::openmode which)
{
    off_type position;
    if (direction == std::ios_base::beg)
        position = offset;
    else if (direction == std::ios_base::end)
        position = m_length + offset;
    else
    {
        const bool in = (which & std::ios_base::in) != 0;
        const bool out = (which & std::ios_base::out) != 0;
        if (in == out)
            return pos_type(off_type(-1));
        position = offset + (in ? gptr() - m_begin : pptr() - m_begin);
    }
    return seekpos(pos_type(position), which);
}

MemRangeStreamBuf::pos_type MemRangeStreamBuf::seekpos(pos_type position, std::ios_base::openmode which)
{
    const off_type at = off_type(position);
    if (at < 0 || at > m_length)
        return pos_type(off_type(-1));
    if (which & std::ios_base::in)
        setg(m_begin, m_begin + at, m_begin + m_length);
    if (which & std::ios_base::out)
    {
        setp(m_begin, m_begin + m_length);
        // pbump takes an int; step in chunks so ranges above 2 GiB still position correctly.
        off_type left = at;
        while (left > 0)
        {
            const int step = left > 0x40000000 ? 0x40000000 : static_cast<int>(left);
            pbump(step);
            left -= step;
        }
    }
    return position;
}
