#include "Metadata/KvHelpers/KvReader.h"

#include <limits>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Tuple/TupleElementProto.h"

KvReader::KvReader(const ConstTuple& tuple, const char* label) : m_label(label)
{
    const char* data = tuple.Data();
    const size_t size = tuple.Size();
    size_t pos = 0;
    while (pos < size)
    {
        const TupleElementProto proto(data + pos, size - pos);
        size_t elementSize = 0;
        try
        {
            elementSize = TupleElementProto::Size(proto);
        }
        catch (const KeyValueParseException&)
        {
            // The tuple's own refusal names no record: report it as this parser's.
            Fail("element at byte " + std::to_string(pos) + " runs past the end of the tuple");
        }
        if (elementSize == 0)
            Fail("unknown element tag at byte " + std::to_string(pos));
        if (m_count < kInline)
            m_elements[m_count] = TupleElementProto::ToTupleElement(proto, elementSize);
        ++m_count;
        pos += elementSize;
    }
}

void KvReader::RequireCount(size_t n, const char* check) const
{
    if (m_count != n)
        Fail(check);
}

void KvReader::RequireAtLeast(size_t n, const char* check) const
{
    if (m_count < n)
        Fail(check);
}

const TupleElement& KvReader::At(size_t index) const
{
    if (index >= m_count)
        Fail("element " + std::to_string(index) + " missing: ElementCount() == " + std::to_string(m_count));
    if (index >= kInline)
        Fail("element " + std::to_string(index) + " beyond the record's layout");
    return m_elements[index];
}

void KvReader::FailKind(size_t index, const char* expected) const
{
    Fail("element " + std::to_string(index) + " is not " + expected + " (tag " +
         std::to_string(static_cast<unsigned>(m_elements[index].GetType())) + ")");
}

uint8_t KvReader::U8(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::UInt8)
        FailKind(index, "a u8");
    return static_cast<uint8_t>(e.GetScalar());
}

uint32_t KvReader::U32(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::UInt32)
        FailKind(index, "a u32");
    return static_cast<uint32_t>(e.GetScalar());
}

uint64_t KvReader::U64(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::UInt64)
        FailKind(index, "a u64");
    return e.GetScalar();
}

Version KvReader::Ver(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::Version)
        FailKind(index, "a version");
    return e.AsVersion();
}

Uuid KvReader::UuidAt(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::Uuid)
        FailKind(index, "a UUID");
    return e.AsUuid();
}

MemRange KvReader::Bytes(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::MemRange)
        FailKind(index, "a byte range");
    return e.AsMemRange();
}

MemRange KvReader::BytesOrString(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::MemRange && e.GetType() != TupleElementType::String)
        FailKind(index, "a byte range or string");
    return e.AsMemRange();
}

MemRange KvReader::BytesOfSize(size_t index, size_t size) const
{
    const MemRange bytes = Bytes(index);
    if (bytes.Size() != size)
        Fail("element " + std::to_string(index) + " size " + std::to_string(bytes.Size()) +
             " != " + std::to_string(size));
    return bytes;
}

ConstTuple KvReader::Sub(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::Tuple)
        FailKind(index, "a sub-tuple");
    return e.AsTuple();
}

std::string KvReader::Str(size_t index) const
{
    const TupleElement& e = At(index);
    if (e.GetType() != TupleElementType::String)
        FailKind(index, "a string");
    return e.TextAsString();
}

void KvReader::Fail(const std::string& check) const
{
    Fail(m_label, check);
}

void KvReader::Fail(const char* label, const std::string& check)
{
    VELOR_THROW(KeyValueParseException(), std::string(label), check);
}

namespace KvShape
{
namespace
{
// The start of element `index`, or nullptr when there is none or the tuple is malformed before it.
const char* ElementAt(const ConstTuple& tuple, size_t index, size_t* available)
{
    const char* data = tuple.Data();
    const size_t size = tuple.Size();
    size_t pos = 0;
    for (size_t i = 0; pos < size; ++i)
    {
        size_t elementSize = 0;
        try
        {
            elementSize = TupleElementProto::SizeAt(data + pos, size - pos);
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
        if (elementSize == 0)
            return nullptr;
        if (i == index)
        {
            *available = elementSize;
            return data + pos;
        }
        pos += elementSize;
    }
    return nullptr;
}
} // namespace

size_t CountElements(const ConstTuple& tuple)
{
    const char* data = tuple.Data();
    const size_t size = tuple.Size();
    size_t pos = 0;
    size_t count = 0;
    while (pos < size)
    {
        size_t elementSize = 0;
        try
        {
            elementSize = TupleElementProto::SizeAt(data + pos, size - pos);
        }
        catch (const std::exception&)
        {
            return std::numeric_limits<size_t>::max();
        }
        if (elementSize == 0)
            return std::numeric_limits<size_t>::max();
        pos += elementSize;
        ++count;
    }
    return count;
}

bool ReadU8(const ConstTuple& tuple, size_t index, uint8_t* out)
{
    size_t available = 0;
    const char* at = ElementAt(tuple, index, &available);
    if (at == nullptr || static_cast<uint8_t>(at[0]) != static_cast<uint8_t>(TupleElementType::UInt8))
        return false;
    *out = static_cast<uint8_t>(at[1]);
    return true;
}

bool IsU8(const ConstTuple& tuple, size_t index, uint8_t value)
{
    uint8_t read = 0;
    return ReadU8(tuple, index, &read) && read == value;
}
} // namespace KvShape
