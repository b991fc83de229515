#include "Metadata/KvHelpers/FileMetadataKvHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Tuple/TupleElementProto.h"
#include "Metadata/KvHelpers/KvReader.h"

std::unique_ptr<FileMetadataKvHelperBase> FileMetadataKvHelperBase::CreateHelper(VolmarkVersion version)
{
    if (version < VolmarkV4)
        return std::make_unique<V3::FileMetadataKvHelper>();
    return std::make_unique<FileMetadataKvHelper>(version);
}

FileMetadataKvHelper::FileMetadataKvHelper(VolmarkVersion version) : m_node(NodeKvHelper::CreateHelper(version)) {}

Tuple FileMetadataKvHelper::CreateKey(const FileId& file) const
{
    return NodeKvHelper::MetaBase::MakeGlobalMetaKey(file);
}
TupleRange FileMetadataKvHelper::CreateKeyRange() const
{
    return NodeKvHelper::MakeKeyRange();
}
Tuple FileMetadataKvHelper::CreateLocalKey(NodeId node, const FileId& file) const
{
    return NodeKvHelper::MetaBase::MakeLocalMetaKey(node, file);
}
TupleRange FileMetadataKvHelper::CreateLocalKeyRange(NodeId node) const
{
    return NodeKvHelper::MetaBase::MakeLocalMetaIndexRange(node);
}
KeyValue FileMetadataKvHelper::CreateLocalMetadataIndex(const ConstKeyValue& localRecord) const
{
    return NodeKvHelper::MetaBase::MakeLocalMetaIndex(localRecord);
}
Tuple FileMetadataKvHelper::LocalMetadataKeyFromIndex(const ConstTuple& indexKey) const
{
    return NodeKvHelper::MetaBase::MakeLocalMetaKey(indexKey);
}
FileId FileMetadataKvHelper::ParseINodeId(const ConstTuple& key) const
{
    return NodeKvHelper::ParseINodeId(key);
}
bool FileMetadataKvHelper::IsMetadataKey(const ConstTuple& key) const
{
    return NodeKvHelper::MetaBase::CheckKey(key);
}
bool FileMetadataKvHelper::IsGlobalMetadataKey(const ConstTuple& key) const
{
    return NodeKvHelper::MetaBase::CheckGlobalKey(key);
}
bool FileMetadataKvHelper::IsLocalMetadataKey(const ConstTuple& key) const
{
    return NodeKvHelper::MetaBase::CheckLocalKey(key);
}
MetadataKeyFilter FileMetadataKvHelper::GetMetadataNotificationFilter() const
{
    return [node = m_node](const ConstTuple& key) { return NodeKvHelper::MetaBase::CheckKey(key); };
}
Tuple FileMetadataKvHelper::CreateValue(const FileMetadata& metadata) const
{
    return m_node->Meta().MakeMetaValue(metadata);
}
FileMetadata FileMetadataKvHelper::ParseValue(const ConstTuple& value) const
{
    return m_node->Meta().ParseMetaValue(value);
}

namespace V3
{
namespace
{
constexpr auto F = Tuple::Fixed;

[[noreturn]] void ThrowNoIndex()
{
    VELOR_THROW(NotImplementedException("Local metadata index not implemented in V3"));
}

TupleRange Between(const Tuple& prefix)
{
    Tuple begin = prefix, end = prefix;
    begin.Put(TupleElement(TupleElementMin));
    end.Put(TupleElement(TupleElementMax));
    return TupleRange(begin, end);
}
} // namespace

Tuple FileMetadataKvHelper::CreateKey(const FileId& file) const
{
    return Tuple::Make<F>(GlobalKeySpace, file);
}
TupleRange FileMetadataKvHelper::CreateKeyRange() const
{
    return Between(Tuple::Make<F>(GlobalKeySpace));
}
Tuple FileMetadataKvHelper::CreateLocalKey(NodeId node, const FileId& file) const
{
    return Tuple::Make<F>(LocalKeySpace, uint32_t(node.value), file);
}
TupleRange FileMetadataKvHelper::CreateLocalKeyRange(NodeId node) const
{
    return Between(Tuple::Make<F>(LocalKeySpace, uint32_t(node.value)));
}
KeyValue FileMetadataKvHelper::CreateLocalMetadataIndex(const ConstKeyValue&) const
{
    ThrowNoIndex();
}
Tuple FileMetadataKvHelper::LocalMetadataKeyFromIndex(const ConstTuple&) const
{
    ThrowNoIndex();
}
FileId FileMetadataKvHelper::ParseINodeId(const ConstTuple& key) const
{
    return KvReader(key, "V3::FileMetadataKvHelper::ParseINodeId").Id(IsLocalMetadataKey(key) ? 2 : 1);
}
bool FileMetadataKvHelper::IsMetadataKey(const ConstTuple& key) const
{
    return KvShape::IsU8(key, 0, GlobalKeySpace) || KvShape::IsU8(key, 0, LocalKeySpace);
}
bool FileMetadataKvHelper::IsGlobalMetadataKey(const ConstTuple& key) const
{
    return KvShape::IsU8(key, 0, GlobalKeySpace) && KvShape::CountElements(key) == 2;
}
bool FileMetadataKvHelper::IsLocalMetadataKey(const ConstTuple& key) const
{
    const size_t count = KvShape::CountElements(key);
    return KvShape::IsU8(key, 0, LocalKeySpace) && count != SIZE_MAX && count >= 3;
}
MetadataKeyFilter FileMetadataKvHelper::GetMetadataNotificationFilter() const
{
    const TupleRange range = CreateKeyRange();
    return [begin = Tuple(range.Begin()), end = Tuple(range.End())](const ConstTuple& key)
    { return key.Compare(begin, true) >= 0 && key.Compare(end, true) <= 0; };
}
Tuple FileMetadataKvHelper::CreateValue(const FileMetadata& metadata) const
{
    const ::V6::FileMetadata v6 = metadata.ToV6FileMetadata();
    char bytes[ValueSize];
    TupleBytes::Store64(bytes, v6.size);
    TupleBytes::Store64(bytes + 8, v6.creationTime);
    TupleBytes::Store64(bytes + 16, v6.updateTime);
    Tuple value;
    value.ExpandBuffer(ValueSize);
    std::memcpy(value.MutableData(), bytes, ValueSize);
    value.SetSize(ValueSize);
    return value;
}
FileMetadata FileMetadataKvHelper::ParseValue(const ConstTuple& value) const
{
    // The record is raw bytes, not a tuple: only its length can be checked.
    if (value.Size() < ValueSize)
        KvReader::Fail("V3::FileMetadataKvHelper::ParseValue", "value.Size() < 24");
    const char* at = value.Data();
    return ::FileMetadata::MakeFromV6FileMetadata(
        ::V6::FileMetadata{TupleBytes::Load64(at), TupleBytes::Load64(at + 8), TupleBytes::Load64(at + 16)});
}
} // namespace V3
