#include "Metadata/KvHelpers/AttributeKvHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/KvHelpers/KvReader.h"

namespace
{
constexpr auto A = Tuple::Adaptive;
}

Tuple AttributeKvHelper::MakeValue(const std::string& iv, const MemRange& cipher) const
{
    return Tuple::Make<A>(uint8_t(0), Tuple::Make<A>(MemRange(iv.data(), iv.size()), cipher));
}

Tuple AttributeKvHelper::MakeValue(const FileId& dataStream) const
{
    return Tuple::Make<A>(uint8_t(1), Tuple::Make<A>(dataStream));
}

void AttributeKvHelper::ParseValue(const ConstTuple& value, FsEntryAttributeValue* out) const
{
    static constexpr const char* label = "AttributeKvHelper::ParseValue";
    KvReader reader(value, label);
    reader.RequireCount(2, "value.ElementCount() != 2");
    const uint8_t kind = reader.U8(0);
    const ConstTuple nested = reader.Sub(1);
    if (kind == 1)
    {
        KvReader stream(nested, label);
        stream.RequireCount(1, "stream.ElementCount() != 1");
        *out = stream.Id(0);
        return;
    }
    if (kind == 0)
    {
        *out = ParseEmbedded(nested, label);
        return;
    }
    VELOR_THROW(KeyValueParseException(), std::string(label), std::string("Unexpected FsEntryAttributeType: "),
                unsigned(kind));
}

namespace V10
{
Tuple AttributeKvHelper::MakeValue(const std::string& iv, const MemRange& cipher) const
{
    return Tuple::Make<A>(MemRange(iv.data(), iv.size()), cipher);
}

Tuple AttributeKvHelper::MakeValue(const FileId&) const
{
    VELOR_THROW(VolmarkVersionException("Datastreams are not supported in volmark versions < V11"));
}

void AttributeKvHelper::ParseValue(const ConstTuple& value, FsEntryAttributeValue* out) const
{
    *out = ParseEmbedded(value, "ParseAttributeKeyValue (encrypted)");
}
} // namespace V10
