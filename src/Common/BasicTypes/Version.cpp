#include "Common/BasicTypes/Version.h"

#include <cctype>
#include <vector>

#include "Common/Volmark/DaemonContext.h"

const Version Version::Zero{};

uint32_t NodeId::GetInvalidId()
{
    return GetInvalidId(CurrentKeyStackVersion());
}
uint32_t NodeId::ReservedMax()
{
    return ReservedMax(CurrentKeyStackVersion());
}
uint32_t NodeId::Max()
{
    return Max(CurrentKeyStackVersion());
}
uint64_t Value::GetMax()
{
    return GetMax(CurrentKeyStackVersion());
}

std::string Version::ToString() const
{
    return std::to_string(m_nodeId) + ":" + std::to_string(m_value);
}

std::ostream& operator<<(std::ostream& os, const Version& version)
{
    return os << version.GetNodeId() << ':' << version.GetValue();
}

namespace
{
// Decimal digits only, at least one, not above `max`.
bool ParseDecimal(const std::string& text, size_t begin, size_t end, uint64_t max, uint64_t& out)
{
    if (begin >= end)
        return false;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
} // namespace

Version Version::FromString(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
        VELOR_THROW(InvalidArgumentException("Invalid Version: " + text));
    size_t nodeBegin = 0;
    while (nodeBegin < colon && IsBlank(text[nodeBegin]))
        ++nodeBegin;
    size_t valueEnd = text.size();
    while (valueEnd > colon + 1 && IsBlank(text[valueEnd - 1]))
        --valueEnd;
    uint64_t node = 0;
    uint64_t counter = 0;
    if (!ParseDecimal(text, nodeBegin, colon, 0xFFFFFFFFull, node) ||
        !ParseDecimal(text, colon + 1, valueEnd, 0xFFFFFFFFFFFFFFFFull, counter))
        VELOR_THROW(InvalidArgumentException("Invalid Version: " + text));
    return Version(NodeId(static_cast<uint32_t>(node)), counter);
}

namespace
{
// Little-endian, `bytes` fixed at compile time so that the stores merge into one or two.
template <size_t bytes, class T> void WriteLittleEndian(char* out, T value)
{
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<char>(value >> (8 * i));
}
} // namespace

void Version::SerializeTo(char* out, KeyStackVersion keyStack) const
{
    // Layout writers serialise a version per block pointer: the two widths get loops of fixed length.
    if (Value::GetByteLength(keyStack) == 8)
    {
        WriteLittleEndian<8>(out, m_value);
        WriteLittleEndian<4>(out + 8, m_nodeId);
        return;
    }
    static_assert(Value::GetByteLength(KeyStackV1) == 6 && NodeId::GetByteLength(KeyStackV1) == 2);
    WriteLittleEndian<6>(out, m_value);
    WriteLittleEndian<2>(out + 6, m_nodeId);
}

size_t Version::Serialize(MutableBufferBase* buffer, size_t offset, KeyStackVersion keyStack) const
{
    char bytes[12];
    const size_t length = GetByteLength(keyStack);
    SerializeTo(bytes, keyStack);
    buffer->Copy(MemRange(bytes, length), offset, length);
    return offset + length;
}

size_t Version::Serialize(MutableBufferBase* buffer, size_t offset) const
{
    return Serialize(buffer, offset, CurrentKeyStackVersion());
}

uint64_t Version::Serialize(KeyStackVersion keyStack) const
{
    char bytes[12];
    SerializeTo(bytes, keyStack);
    uint64_t packed = 0;
    for (size_t i = 0; i < 8; ++i)
        packed |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return packed;
}

uint64_t Version::Serialize() const
{
    return Serialize(CurrentKeyStackVersion());
}

Version Version::DeserializeInternal(const MemRange& range, size_t valueBytes, size_t nodeBytes)
{
    const size_t needed = valueBytes + nodeBytes;
    if (range.Size() < needed)
        VELOR_THROW(SerializationException("Unable to deserialize Version"), range.Size(), needed);
    const auto* bytes = reinterpret_cast<const unsigned char*>(range.Data());
    uint64_t value = 0;
    for (size_t i = 0; i < valueBytes; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    uint32_t node = 0;
    for (size_t i = 0; i < nodeBytes; ++i)
        node |= static_cast<uint32_t>(bytes[valueBytes + i]) << (8 * i);
    return Version(NodeId(node), value);
}

Version Version::Deserialize(const MemRange& range, KeyStackVersion keyStack)
{
    return DeserializeInternal(range, Value::GetByteLength(keyStack), NodeId::GetByteLength(keyStack));
}

Version Version::Deserialize(const MemRange& range)
{
    return Deserialize(range, CurrentKeyStackVersion());
}

Version Version::operator+(uint64_t amount) const
{
    const uint64_t max = Value::GetMax();
    if (m_value >= max || amount > max - m_value)
        VELOR_THROW(VersionError("The new value would exceed the maximum allowed"), *this, amount);
    return Version(NodeId(m_nodeId), m_value + amount);
}

Version Version::operator-(uint64_t amount) const
{
    if (amount > m_value)
        VELOR_THROW(VersionError("The value cannot be negative."), *this, amount);
    return Version(NodeId(m_nodeId), m_value - amount);
}
