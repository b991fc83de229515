#include "Common/Compressor/Lz4Compressor.h"

#include <algorithm>
#include <climits>

#include <boost/format.hpp>
#include <lz4.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"

namespace
{

int InputLength(const BufferBase& source, size_t size)
{
    const size_t length = size == 0 ? source.Size() : size;
    if (length > source.Size())
        VELOR_THROW(InvalidArgumentException("Length exceeds the source buffer"), length, source.Size());
    if (length > static_cast<size_t>(LZ4_MAX_INPUT_SIZE))
        VELOR_THROW(InvalidArgumentException("Input too large for one LZ4 block"), length);
    return static_cast<int>(length);
}

int OutputLimit(const MutableBufferBase& destination)
{
    return static_cast<int>(std::min<size_t>(destination.Size(), INT_MAX));
}

} // namespace

std::string Lz4Compressor::GetName() const
{
    if (m_accelerationFactor == 1)
        return COMPRESSOR_NAME;
    return (boost::format("%s (acceleration %d)") % COMPRESSOR_NAME % m_accelerationFactor).str();
}

MemRange Lz4Compressor::Compress(const BufferBase& source, MutableBufferBase& destination, size_t size) const
{
    VELOR_PROFILE_FUNCTION();
    const int inputLength = InputLength(source, size);
    MemRange output = destination.GetBuffer(0, 0);
    LZ4_stream_t state;
    const int written = LZ4_compress_fast_extState(&state, source.Data(), output.Data(), inputLength,
                                                   OutputLimit(destination), m_accelerationFactor);
    return MemRange(output.Data(), static_cast<size_t>(std::max(written, 0)));
}

MemRange Lz4Compressor::Decompress(const BufferBase& source, MutableBufferBase& destination, size_t size) const
{
    const int inputLength = InputLength(source, size);
    MemRange output = destination.GetBuffer(0, 0);
    const int written = LZ4_decompress_safe(source.Data(), output.Data(), inputLength, OutputLimit(destination));
    if (written < 1)
        return MemRange();
    return MemRange(output.Data(), static_cast<size_t>(written));
}
