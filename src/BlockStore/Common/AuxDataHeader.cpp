#include "BlockStore/Common/AuxDataHeader.h"

#include <cstring>

#include <boost/numeric/conversion/cast.hpp>

#include "BlockStore/Common/ObjectSerializerParseException.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Tuple/TupleElementIterator.h"

namespace BlockStore
{
namespace
{

size_t StringSize(const std::string& text)
{
    return TupleValueCodec<std::string>::Size<TupleElementProto::Fixed>(text);
}

char* WriteU32(char* at, uint32_t value)
{
    return TupleValueCodec<uint32_t>::Write<TupleElementProto::Fixed>(at, value);
}

char* WriteString(char* at, const std::string& text)
{
    return TupleValueCodec<std::string>::Write<TupleElementProto::Fixed>(at, text);
}

uint32_t ReadNumber(TupleElementIterator* it, const char* field)
{
    const TupleElement element = it->Get();
    switch (element.GetType())
    {
    case TupleElementType::UInt8:
    case TupleElementType::UInt32:
    case TupleElementType::UInt64:
        break;
    default:
        VELOR_THROW(ObjectLayout::ObjectSerializerParseException(), field);
    }
    ++*it;
    return static_cast<uint32_t>(element.GetScalar());
}

std::string ReadString(TupleElementIterator* it)
{
    const TupleElement element = it->Get();
    std::string text;
    if (element.GetType() == TupleElementType::String)
    {
        // A stored length of 0 means the text runs to its terminator, which the size check found inside
        // the area.
        if (element.GetLength() == 0 && element.GetPointer() != nullptr)
            text = std::string(element.GetPointer());
        else
            text = element.TextAsString();
    }
    else if (element.GetType() == TupleElementType::MemRange)
    {
        text = element.TextAsString();
    }
    else
    {
        VELOR_THROW(ObjectLayout::ObjectSerializerParseException(), "Entry");
    }
    ++*it;
    return text;
}
} // namespace

std::unique_ptr<MutableBuffer> AuxDataWriter::SerializeHeader(const AuxData& auxData, size_t rawSize)
{
    auto buffer = std::make_unique<MutableBuffer>();
    if (auxData.empty())
        return buffer;
    size_t tupleSize = 4 * 5;
    for (const auto& [key, value] : auxData)
        tupleSize += StringSize(key) + StringSize(value);
    const uint32_t headerLen = boost::numeric_cast<uint32_t>(tupleSize);
    const uint32_t raw = boost::numeric_cast<uint32_t>(rawSize);
    const uint32_t count = boost::numeric_cast<uint32_t>(auxData.size());

    buffer->SetBufferSize(4 + tupleSize);
    char* at = buffer->MutableData();
    TupleBytes::Store32(at, AUX_HEADER_MAGIC);
    at += 4;
    at = WriteU32(at, headerLen);
    at = WriteU32(at, AUX_FORMAT_VERSION);
    at = WriteU32(at, raw);
    at = WriteU32(at, count);
    for (const auto& [key, value] : auxData)
    {
        at = WriteString(at, key);
        at = WriteString(at, value);
    }
    return buffer;
}

void AuxDataWriter::WriteAuxData(Tuple* tuple, const AuxData& auxData)
{
    tuple->Put(TupleElement(boost::numeric_cast<uint32_t>(auxData.size())));
    for (const auto& [key, value] : auxData)
    {
        tuple->Put(TupleElement(key));
        tuple->Put(TupleElement(value));
    }
}

AuxData AuxDataHelper::DeserializeHeader(const MemRange& area, size_t* rawSize)
{
    AuxData result;
    if (area.IsEmpty())
        return result;
    const MemRange magic(area, 0, 4);
    if (TupleBytes::Load32(magic.Data()) != AUX_HEADER_MAGIC)
        return result;
    TupleElementIterator it(area.Data() + 4, area.Size() - 4);
    ReadHeaderLen(&it);
    const uint32_t raw = ReadHeaderDescriptor(&it, &result);
    if (rawSize)
        *rawSize = raw;
    return result;
}

uint32_t AuxDataHelper::ReadHeaderLen(TupleElementIterator* it)
{
    const uint32_t headerLen = ReadNumber(it, "HeaderLen");
    if (headerLen == 0)
        VELOR_THROW(ObjectLayout::ObjectSerializerParseException(), "HeaderLen");
    return headerLen;
}

uint32_t AuxDataHelper::ReadHeaderDescriptor(TupleElementIterator* it, AuxData* auxData)
{
    if (ReadNumber(it, "FormatVersion") != AUX_FORMAT_VERSION)
        VELOR_THROW(ObjectLayout::ObjectSerializerParseException(), "Unknown version for deserialization");
    const uint32_t raw = ReadNumber(it, "RawSize");
    ReadAuxData(it, auxData);
    return raw;
}

void AuxDataHelper::ReadAuxData(TupleElementIterator* it, AuxData* auxData)
{
    const uint32_t count = ReadNumber(it, "EntryCount");
    for (uint32_t i = 0; i < count; ++i)
        auxData->emplace(ReadAuxDataElement(it));
}

std::pair<std::string, std::string> AuxDataHelper::ReadAuxDataElement(TupleElementIterator* it)
{
    std::string key = ReadString(it);
    std::string value = ReadString(it);
    return {std::move(key), std::move(value)};
}

} // namespace BlockStore
