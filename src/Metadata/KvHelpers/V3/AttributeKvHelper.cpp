#include "Common/Exception/CommonExceptions.h"
#include "Metadata/KvHelpers/AttributeKvHelperBase.h"
#include "Metadata/KvHelpers/KvReader.h"

namespace V3
{
namespace
{
constexpr auto F = Tuple::Fixed;

TupleRange Entire(const Tuple& prefix)
{
    return TupleRange::MakeEntireRange(prefix);
}
} // namespace

Tuple AttributeKvHelper::MakeAttributeKey(const FsEntryAttribute& attribute) const
{
    return Tuple::Make<F>(KeySpace, attribute.fileId, attribute.name, attribute.visibility);
}

bool AttributeKvHelper::IsAttributeKey(const ConstTuple& key) const
{
    return KvShape::IsU8(key, 0, KeySpace);
}

TupleRange AttributeKvHelper::GetAttributeKeyRange(const FileId& file) const
{
    return Entire(Tuple::Make<F>(KeySpace, file));
}

TupleRange AttributeKvHelper::GetAttributeKeyRange(const FileId& file, const std::string& name) const
{
    return Entire(Tuple::Make<F>(KeySpace, file, name));
}

Tuple AttributeKvHelper::MakeAttributeValue(const MemRange& plain) const
{
    return Tuple::Make<F>(plain);
}

Tuple AttributeKvHelper::MakeAttributeValue(const std::string& iv, const MemRange& cipher) const
{
    return Tuple::Make<F>(MemRange(iv.data(), iv.size()), cipher);
}

Tuple AttributeKvHelper::MakeAttributeValue(const FileId&) const
{
    VELOR_THROW(VolmarkVersionException("Datastreams are not supported in volmark versions < V9"));
}

void AttributeKvHelper::ParseAttributeKey(const ConstTuple& key, FsEntryAttribute* attribute) const
{
    KvReader reader(key, "ParseAttributeKeyValue");
    reader.RequireCount(4, "key.ElementCount() != 4");
    attribute->fileId = reader.Id(1);
    attribute->name = reader.Str(2);
    attribute->visibility = reader.U32(3);
}

void AttributeKvHelper::ParseAttributeValue(const ConstTuple& value, MemRange* plain) const
{
    KvReader reader(value, "ParseAttributeKeyValue (unencrypted)");
    reader.RequireCount(1, "value.ElementCount() != 1");
    *plain = reader.Bytes(0);
}

void AttributeKvHelper::ParseAttributeValue(const ConstTuple& value, FsEntryAttributeValue* out) const
{
    KvReader reader(value, "ParseAttributeKeyValue (encrypted)");
    reader.RequireCount(2, "value.ElementCount() != 2");
    EmbeddedAttributeValue embedded{reader.Bytes(0), reader.Bytes(1)};
    if (!(embedded.iv.Size() == NodeKvHelper::IvSize || (embedded.iv.Size() == 0 && embedded.cipher.Size() == 0)))
        reader.Fail("iv.Size() != 12");
    *out = embedded;
}

void AttributeKvHelper::ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value,
                                               FsEntryAttribute* attribute, MemRange* plain) const
{
    ParseAttributeKey(key, attribute);
    if (!value.IsEmpty())
        ParseAttributeValue(value, plain);
}

void AttributeKvHelper::ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value,
                                               FsEntryAttribute* attribute, FsEntryAttributeValue* out) const
{
    ParseAttributeKey(key, attribute);
    if (!value.IsEmpty())
        ParseAttributeValue(value, out);
}
} // namespace V3

std::unique_ptr<AttributeKvHelperBase> AttributeKvHelperFactory::CreateHelper(VolmarkVersion version)
{
    if (version < VolmarkV4)
        return std::make_unique<V3::AttributeKvHelper>();
    return std::make_unique<AttributeKvHelperWrapper>(NodeKvHelper::CreateHelper(version));
}
