#pragma once
// A std::streambuf over one fixed MemRange: the get and the put area both cover the whole range. Reading
// stops at the end of the range and writing past it fails (the buffer cannot grow). MemRangeStream is an
// iostream over such a buffer.
//
// Seeking: from the beginning to `offset`, from the end to length + offset, from the current position only
// for exactly one of the two areas. A position outside [0, length] fails with -1.

#include <istream>
#include <streambuf>

#include "Common/Buffers/Range.h"

class MemRangeStreamBuf : public std::streambuf
{
public:
    explicit MemRangeStreamBuf(const MemRange& range);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;
    pos_type seekpos(pos_type position,
                     std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;

private:
    char* m_begin;
    std::streamsize m_length;
};

class MemRangeStream : public std::iostream
{
public:
    explicit MemRangeStream(const MemRange& range) : std::iostream(nullptr), m_buffer(range) { rdbuf(&m_buffer); }

private:
    MemRangeStreamBuf m_buffer;
};
