#include "Metadata/KvHelpers/BasePointerKvHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Metadata/KvHelpers/KvReader.h"

namespace
{
constexpr auto A = Tuple::Adaptive;

[[noreturn]] void ThrowUnknownType(uint64_t type)
{
    VELOR_THROW(UnsupportedLayoutFeatureException("Unknown base pointer type: " + std::to_string(type)));
}

std::string Text(const MemRange& bytes)
{
    return bytes.Size() ? std::string(bytes.Data(), bytes.Size()) : std::string();
}

MemRange Bytes(const std::string& text)
{
    return MemRange(text.data(), text.size());
}
} // namespace

bool BasePointerKvHelper::CheckKey(const ConstTuple& key) const
{
    const size_t count = KvShape::CountElements(key);
    return count != SIZE_MAX && count >= 3 && KvShape::IsU8(key, 0, NodeKvHelper::KeySpace) &&
           KvShape::IsU8(key, 2, NodeKvHelper::BasePointerSubSpace);
}

Tuple BasePointerKvHelper::MakeKey(const FileId& file) const
{
    return Tuple::Make<A>(NodeKvHelper::KeySpace, file, NodeKvHelper::BasePointerSubSpace);
}

ObjectLayout::BasePointer BasePointerKvHelper::ParseValue(const ConstTuple& value) const
{
    KvReader reader(value, "BasePointerKvHelper::ParseValue");
    if (reader.Count() == 0 || reader.IsEmptyAt(0))
        return ObjectLayout::NoBasePointer{};
    const uint8_t type = reader.U8(0);
    if (type == 2)
    {
        reader.RequireCount(2, "value.ElementCount() != 2");
        ObjectLayout::HttpPointer http;
        http.encryptedUrl = Text(reader.BytesOrString(1));
        return http;
    }
    if (type == 1)
    {
        reader.RequireCount(6, "value.ElementCount() != 6");
        ObjectLayout::SingleObjectPointer single;
        single.encryptedUrl = Text(reader.BytesOrString(1));
        single.name = Text(reader.BytesOrString(2));
        single.iv = Text(reader.BytesOrString(3));
        single.checksum = reader.Str(4);
        single.dataStoreKeyId = reader.UuidAt(5);
        return single;
    }
    ThrowUnknownType(type);
}

Tuple BasePointerKvHelper::MakeValue(const ObjectLayout::BasePointer& pointer) const
{
    switch (pointer.index())
    {
    case 0:
        return Tuple::Make<A>(TupleElementEmpty);
    case 1:
    {
        const auto& single = std::get<ObjectLayout::SingleObjectPointer>(pointer);
        return Tuple::Make<A>(uint8_t(1), Bytes(single.encryptedUrl), Bytes(single.name), Bytes(single.iv),
                              single.checksum, single.dataStoreKeyId);
    }
    case 2:
        return Tuple::Make<A>(uint8_t(2), Bytes(std::get<ObjectLayout::HttpPointer>(pointer).encryptedUrl));
    default:
        ThrowUnknownType(pointer.index());
    }
}

KeyValue BasePointerKvHelper::ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue& record) const
{
    if (!CheckKey(record.key))
        return KeyValue();
    const ObjectLayout::BasePointer pointer = ParseValue(record.value);
    const auto* single = std::get_if<ObjectLayout::SingleObjectPointer>(&pointer);
    if (single == nullptr)
        return KeyValue();
    return KeyValue(ExternalFilesKvHelper::DataStoreToINodeIdIndex::MakeKey(single->dataStoreKeyId,
                                                                            NodeKvHelper::ParseINodeId(record.key)),
                    ExternalFilesKvHelper::DataStoreToINodeIdIndex::MakeValue());
}

namespace V10
{
ObjectLayout::BasePointer BasePointerKvHelper::ParseValue(const ConstTuple&) const
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

Tuple BasePointerKvHelper::MakeValue(const ObjectLayout::BasePointer&) const
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

std::optional<Tuple> BasePointerHelper::Make(const ObjectLayout::BasePointer& pointer, uint64_t size)
{
    switch (pointer.index())
    {
    case 0:
        return std::nullopt;
    case 1:
    {
        const auto& single = std::get<ObjectLayout::SingleObjectPointer>(pointer);
        return Tuple::Make<A>(uint8_t(1), Bytes(single.encryptedUrl), Bytes(single.name), Bytes(single.iv),
                              single.checksum, size, single.dataStoreKeyId);
    }
    case 2:
        return Tuple::Make<A>(uint8_t(2), Bytes(std::get<ObjectLayout::HttpPointer>(pointer).encryptedUrl), size);
    default:
        ThrowUnknownType(pointer.index());
    }
}

namespace
{
// The element tuple, or an empty tuple for an empty element (anything else is refused).
ConstTuple ElementTuple(const TupleElement& element, const char* label)
{
    if (element.GetType() == TupleElementType::Empty)
        return ConstTuple();
    if (element.GetType() != TupleElementType::Tuple)
        KvReader::Fail(label, "base pointer is not a sub-tuple or empty");
    return element.AsTuple();
}
} // namespace

ObjectLayout::BasePointer BasePointerHelper::ParseBasePointer(const TupleElement& element)
{
    static constexpr const char* label = "V10::BasePointerHelper::ParseBasePointer";
    KvReader reader(ElementTuple(element, label), label);
    if (reader.Count() == 0)
        return ObjectLayout::NoBasePointer{};
    const uint8_t type = reader.U8(0);
    DEBUG_POINT(DebugPointNames::BasePointerHelperParseBasePointer);
    if (type == 0)
        return ObjectLayout::NoBasePointer{};
    if (type == 2)
    {
        reader.RequireCount(3, "pointer.ElementCount() != 3");
        reader.U64(2);
        ObjectLayout::HttpPointer http;
        http.encryptedUrl = Text(reader.BytesOrString(1));
        return http;
    }
    if (type == 1)
    {
        reader.RequireCount(7, "pointer.ElementCount() != 7");
        ObjectLayout::SingleObjectPointer single;
        single.encryptedUrl = Text(reader.BytesOrString(1));
        single.name = Text(reader.BytesOrString(2));
        single.iv = Text(reader.BytesOrString(3));
        single.checksum = reader.Str(4);
        reader.U64(5);
        single.dataStoreKeyId = reader.UuidAt(6);
        return single;
    }
    ThrowUnknownType(type);
}

uint8_t BasePointerHelper::ParseType(const TupleElement& element)
{
    static constexpr const char* label = "V10::BasePointerHelper::ParseType";
    KvReader reader(ElementTuple(element, label), label);
    return reader.Count() == 0 ? 0 : reader.U8(0);
}

uint64_t BasePointerHelper::ParseSize(const TupleElement& element)
{
    static constexpr const char* label = "V10::BasePointerHelper::ParseSize";
    KvReader reader(ElementTuple(element, label), label);
    if (reader.Count() == 0)
        return 0;
    switch (reader.U8(0))
    {
    case 1:
        return reader.U64(5);
    case 2:
        return reader.U64(2);
    default:
        return 0;
    }
}
} // namespace V10
