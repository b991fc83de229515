// The file metadata codecs of every format generation, the tiering value and the link references.

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Metadata/KvHelpers/BasePointerKvHelper.h"
#include "Metadata/KvHelpers/KvReader.h"
#include "Metadata/KvHelpers/MetaKvHelper.h"
#include "Metadata/KvHelpers/MetaKvHelperCommon.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/V10/MetaKvHelper.h"
#include "Metadata/KvHelpers/V6/MetaKvHelper.h"
#include "Metadata/KvHelpers/V8/MetaKvHelper.h"

namespace
{
constexpr auto A = Tuple::Adaptive;
constexpr auto F = Tuple::Fixed;

FileMetadata ParseTupleAt(const ConstTuple& value, size_t index, const char* label)
{
    KvReader reader(value, label);
    reader.RequireAtLeast(index + 1, index == 2 ? "value.ElementCount() < 3" : "value.ElementCount() < 2");
    return MetaKvHelperCommon::ParseFileMetadataTuple(reader.Sub(index));
}

// Element 1 of a value, or an empty element when the value is shorter.
TupleElement ExternalElement(const KvReader& reader)
{
    return reader.Count() > 1 ? reader.At(1) : TupleElement(TupleElementEmpty);
}
} // namespace

// ---- TieringKvHelper, MetaKvHelperCommon -------------------------------------------------------------------

Tuple TieringKvHelper::MakeValue(const StorageTiering::TieringData& data)
{
    return Tuple::Make<F>(data.lastAccessDay);
}

StorageTiering::TieringData TieringKvHelper::ParseValue(const ConstTuple& value)
{
    KvReader reader(value, "TieringKvHelper::ParseValue");
    reader.RequireAtLeast(1, "value.ElementCount() < 1");
    return StorageTiering::TieringData{reader.U64(0)};
}

Tuple MetaKvHelperCommon::MakeFileMetadataTuple(const FileMetadata& metadata)
{
    return Tuple::Make<F>(metadata.size, metadata.creationTime, metadata.updateTime,
                          TieringKvHelper::MakeValue(metadata.tieringData), Tuple::Make<F>(TupleElementEmpty));
}

FileMetadata MetaKvHelperCommon::ParseFileMetadataTuple(const ConstTuple& tuple)
{
    KvReader reader(tuple, "MetaKvHelperCommon::ParseFileMetadataTuple");
    reader.RequireAtLeast(4, "tuple.ElementCount() < 4");
    FileMetadata metadata;
    metadata.size = reader.U64(0);
    metadata.creationTime = reader.U64(1);
    metadata.updateTime = reader.U64(2);
    metadata.tieringData = TieringKvHelper::ParseValue(reader.Sub(3));
    return metadata;
}

// ---- MetaKvHelper (V11 and later) --------------------------------------------------------------------------

Tuple MetaKvHelper::MakeExternalMetadataValue(const ObjectLayout::BasePointer&,
                                              const ExternalFileMetadata& metadata) const
{
    if (metadata.basePointerType != 0)
        return Tuple::Make<A>(TupleElementAny, Tuple::Make<A>(metadata.basePointerType, metadata.size),
                              TupleElementAnySuffix);
    return Tuple::Make<A>(TupleElementAny, TupleElementEmpty, TupleElementAnySuffix);
}

Tuple MetaKvHelper::MakeMetaValue(const FileMetadata& metadata) const
{
    return Tuple::Make<A>(TupleElementAny, TupleElementAny, MetaKvHelperCommon::MakeFileMetadataTuple(metadata));
}

FileMetadata MetaKvHelper::ParseMetaValue(const ConstTuple& value) const
{
    return ParseTupleAt(value, 2, "MetaKvHelper::ParseMetaValue");
}

void MetaKvHelper::SetMetaValue(Tuple* value, const FileMetadata& metadata) const
{
    value->SetAdaptive(2, TupleElement(MetaKvHelperCommon::MakeFileMetadataTuple(metadata)));
}

ExternalFileMetadata MetaKvHelper::ParseExternalMetaValue(const ConstTuple& value) const
{
    KvReader reader(value, "MetaKvHelper::ParseExternalMetaValue");
    const TupleElement element = ExternalElement(reader);
    if (element.GetType() == TupleElementType::Empty)
        return ExternalFileMetadata{};
    if (element.GetType() != TupleElementType::Tuple)
        reader.Fail("element 1 is not a sub-tuple or empty");
    KvReader ext(element.AsTuple(), "MetaKvHelper::ParseExternalMetaValue");
    if (ext.Count() == 0)
        return ExternalFileMetadata{};
    ext.RequireCount(2, "external.ElementCount() != 2");
    return ExternalFileMetadata{ext.U8(0), ext.U64(1)};
}

uint8_t MetaKvHelper::ParseBasePointerTypeValue(const ConstTuple& value) const
{
    return ParseExternalMetaValue(value).basePointerType;
}

ObjectLayout::BasePointer MetaKvHelper::ParseBasePointerValue(const ConstTuple&) const
{
    return ObjectLayout::NoBasePointer{};
}

ObjectLayout::Info MetaKvHelper::ParseLayoutInfoValue(const ConstTuple& value) const
{
    ObjectLayout::Info info;
    if (value.IsEmpty())
        return info;
    info.rootPointer = ParseRootPointerValue(value);
    const ExternalFileMetadata ext = ParseExternalMetaValue(value);
    info.basePointerType = ext.basePointerType;
    info.extFileSize = ext.size;
    return info;
}

KeyValue MetaKvHelper::ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue&) const
{
    return KeyValue();
}

// ---- V10::MetaKvHelper (V9, V10) ---------------------------------------------------------------------------

namespace V10
{
Tuple MetaKvHelper::MakeExternalMetadataValue(const ObjectLayout::BasePointer& pointer,
                                              const ExternalFileMetadata& metadata) const
{
    if (std::optional<Tuple> element = BasePointerHelper::Make(pointer, metadata.size))
        return Tuple::Make<A>(TupleElementAny, *element, TupleElementAnySuffix);
    return Tuple::Make<A>(TupleElementAny, TupleElementEmpty, TupleElementAnySuffix);
}

Tuple MetaKvHelper::MakeMetaValue(const FileMetadata& metadata) const
{
    return Tuple::Make<A>(TupleElementAny, TupleElementAny, MetaKvHelperCommon::MakeFileMetadataTuple(metadata));
}

FileMetadata MetaKvHelper::ParseMetaValue(const ConstTuple& value) const
{
    return ParseTupleAt(value, 2, "V10::MetaKvHelper::ParseMetaValue");
}

void MetaKvHelper::SetMetaValue(Tuple* value, const FileMetadata& metadata) const
{
    value->SetAdaptive(2, TupleElement(MetaKvHelperCommon::MakeFileMetadataTuple(metadata)));
}

ExternalFileMetadata MetaKvHelper::ParseExternalMetaValue(const ConstTuple& value) const
{
    KvReader reader(value, "V10::MetaKvHelper::ParseExternalMetaValue");
    const TupleElement element = ExternalElement(reader);
    return ExternalFileMetadata{BasePointerHelper::ParseType(element), BasePointerHelper::ParseSize(element)};
}

uint8_t MetaKvHelper::ParseBasePointerTypeValue(const ConstTuple& value) const
{
    KvReader reader(value, "V10::MetaKvHelper::ParseBasePointerTypeValue");
    return BasePointerHelper::ParseType(ExternalElement(reader));
}

ObjectLayout::BasePointer MetaKvHelper::ParseBasePointerValue(const ConstTuple& value) const
{
    KvReader reader(value, "V10::MetaKvHelper::ParseBasePointerValue");
    reader.RequireAtLeast(2, "value.ElementCount() < 2");
    return BasePointerHelper::ParseBasePointer(reader.At(1));
}

ObjectLayout::Info MetaKvHelper::ParseLayoutInfoValue(const ConstTuple& value) const
{
    ObjectLayout::Info info;
    if (value.IsEmpty())
        return info;
    info.rootPointer = ParseRootPointerValue(value);
    const ExternalFileMetadata ext = ParseExternalMetaValue(value);
    info.basePointerType = ext.basePointerType;
    info.extFileSize = ext.size;
    KvReader reader(value, "V10::MetaKvHelper::ParseLayoutInfoValue");
    info.basePointer = BasePointerHelper::ParseBasePointer(ExternalElement(reader));
    return info;
}

KeyValue MetaKvHelper::ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue& record) const
{
    if (!CheckGlobalKey(record.key))
        return KeyValue();
    ObjectLayout::BasePointer pointer;
    try
    {
        pointer = ParseBasePointerValue(record.value);
    }
    catch (const KeyValueParseException&)
    {
        return KeyValue();
    }
    catch (const std::out_of_range&)
    {
        return KeyValue();
    }
    const auto* single = std::get_if<ObjectLayout::SingleObjectPointer>(&pointer);
    if (single == nullptr)
        return KeyValue();
    return KeyValue(
        ExternalFilesKvHelper::DataStoreToINodeIdIndex::MakeKey(single->dataStoreKeyId, ParseINodeId(record.key)),
        ExternalFilesKvHelper::DataStoreToINodeIdIndex::MakeValue());
}
} // namespace V10

// ---- V8::MetaKvHelperCommon, V8::MetaKvHelper, V6::MetaKvHelper --------------------------------------------

namespace V8
{
Tuple MetaKvHelperCommon::MakeExternalMetadataValue(const ObjectLayout::BasePointer&, const ExternalFileMetadata&) const
{
    VELOR_THROW(VolmarkVersionException("Base root pointer is not supported in volmark versions < V9"));
}

uint8_t MetaKvHelperCommon::ParseBasePointerTypeValue(const ConstTuple&) const
{
    return 0;
}

ObjectLayout::BasePointer MetaKvHelperCommon::ParseBasePointerValue(const ConstTuple&) const
{
    return ObjectLayout::NoBasePointer{};
}

ExternalFileMetadata MetaKvHelperCommon::ParseExternalMetaValue(const ConstTuple&) const
{
    return ExternalFileMetadata{};
}

ObjectLayout::Info MetaKvHelperCommon::ParseLayoutInfoValue(const ConstTuple& value) const
{
    ObjectLayout::Info info;
    info.rootPointer = ParseRootPointerValue(value);
    return info;
}

KeyValue MetaKvHelperCommon::ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue&) const
{
    return KeyValue();
}

Tuple MetaKvHelper::MakeMetaValue(const FileMetadata& metadata) const
{
    return Tuple::Make<A>(TupleElementAny, ::MetaKvHelperCommon::MakeFileMetadataTuple(metadata));
}

FileMetadata MetaKvHelper::ParseMetaValue(const ConstTuple& value) const
{
    return ParseTupleAt(value, 1, "V8::MetaKvHelper::ParseMetaValue");
}

void MetaKvHelper::SetMetaValue(Tuple* value, const FileMetadata& metadata) const
{
    value->SetAdaptive(1, TupleElement(::MetaKvHelperCommon::MakeFileMetadataTuple(metadata)));
}
} // namespace V8

namespace V6
{
Tuple MetaKvHelper::MakeMetaValue(const ::FileMetadata& metadata) const
{
    return Tuple::Make<A>(TupleElementAny, metadata.size, metadata.creationTime, metadata.updateTime);
}

::FileMetadata MetaKvHelper::ParseMetaValue(const ConstTuple& value) const
{
    KvReader reader(value, "V6::MetaKvHelper::ParseMetaValue");
    reader.RequireAtLeast(4, "value.ElementCount() < 4");
    return ::FileMetadata::MakeFromV6FileMetadata(::V6::FileMetadata{reader.U64(1), reader.U64(2), reader.U64(3)});
}

void MetaKvHelper::SetMetaValue(Tuple* value, const ::FileMetadata& metadata) const
{
    value->SetAdaptive(1, TupleElement(metadata.size));
    value->SetAdaptive(2, TupleElement(metadata.creationTime));
    value->SetAdaptive(3, TupleElement(metadata.updateTime));
}
} // namespace V6

// ---- MetaRefKvHelper ---------------------------------------------------------------------------------------

Tuple MetaRefKvHelper::MakeKey(const LinkId& link, const FileId& file)
{
    return Tuple::Make<A>(NodeKvHelper::KeySpace, file, NodeKvHelper::MetaRefSubSpace, link);
}

TupleRange MetaRefKvHelper::MakeKeyRange(const FileId& file)
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(NodeKvHelper::KeySpace, file, NodeKvHelper::MetaRefSubSpace));
}

std::vector<LinkId> MetaRefKvHelper::ParseLinkIds(IteratorBase<ConstTuple, ConstTuple>* iterator)
{
    std::vector<LinkId> links;
    while (iterator->IsValid())
    {
        KvReader reader(iterator->GetKey(), "MetaRefKvHelper::ParseLinkIds");
        reader.RequireCount(4, "key.ElementCount() != 4");
        links.push_back(reader.Link(3));
        iterator->MoveNext();
    }
    return links;
}
