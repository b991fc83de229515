#include "Common/Exception/CommonExceptions.h"
#include "Common/Tuple/TupleElementProto.h"
#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/KvReader.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"

#include <typeinfo>

namespace
{
constexpr auto A = Tuple::Adaptive;
constexpr auto F = Tuple::Fixed;
} // namespace

bool RangeKvHelperBase::IsInMetaKeyRange(const TupleRange& range) const
{
    return IsInMetaKeyRange(range.Begin()) || IsInMetaKeyRange(range.End());
}

bool RangeKvHelperBase::IsInMetaKeyRange(const ConstTuple& key, unsigned char low, unsigned char high)
{
    const size_t count = KvShape::CountElements(key);
    if (count == SIZE_MAX || count < 3)
        return false;
    uint8_t sub = 0;
    return KvShape::ReadU8(key, 2, &sub) && low <= sub && sub <= high;
}

TupleRange RangeKvHelper::MetaKeyRange(const FileId& file) const
{
    const TupleRange attributes = m_attr->MakeKeyRange(file);
    const TupleRange references = m_metaRef->MakeKeyRange(file);
    return TupleRange(attributes.Begin(), references.End());
}

TupleRange RangeKvHelper::MakeLayoutKeyRange(const FileId& file) const
{
    return TupleRange(Tuple::Make<A>(NodeKvHelper::KeySpace, file, NodeKvHelper::BasePointerSubSpace),
                      m_meta->MakeGlobalMetaKey(file));
}

bool RangeKvHelper::IsInMetaKeyRange(const ConstTuple& key) const
{
    return RangeKvHelperBase::IsInMetaKeyRange(key, NodeKvHelper::AttrSubSpace, NodeKvHelper::MetaRefSubSpace);
}

namespace V10
{
TupleRange RangeKvHelper::MetaKeyRange(const FileId& file) const
{
    const TupleRange attributes = m_attr->MakeKeyRange(file);
    const TupleRange metadata = m_meta->MakeMetaRange(file);
    return TupleRange(attributes.Begin(), metadata.End());
}

TupleRange RangeKvHelper::MakeLayoutKeyRange(const FileId& file) const
{
    return TupleRange::MakeSingleton(m_meta->MakeGlobalMetaKey(file));
}

bool RangeKvHelper::IsInMetaKeyRange(const ConstTuple& key) const
{
    return RangeKvHelperBase::IsInMetaKeyRange(key, NodeKvHelper::AttrSubSpace, NodeKvHelper::MetaSubSpace);
}
} // namespace V10

// ---- basic values ------------------------------------------------------------------------------------------

std::unique_ptr<BasicTypesKvHelperBase> BasicTypesKvHelperBase::CreateHelper(KeyStackVersion keyStack)
{
    if (keyStack == KeyStackV1)
        return std::make_unique<BasicTypesKvHelperV3>();
    return std::make_unique<BasicTypesKvHelper>();
}

Tuple BasicTypesKvHelper::CreateValue(unsigned long long number) const
{
    return Tuple::Make<F>(uint64_t(number));
}

Tuple BasicTypesKvHelper::CreateValue(const std::string& text) const
{
    return Tuple::Make<F>(text);
}

void BasicTypesKvHelper::DoParseValue(const ConstTuple& value, unsigned long long* number)
{
    KvReader reader(value, "BasicTypesKvHelper::ParseValue");
    reader.RequireCount(1, "value.ElementCount() != 1");
    *number = reader.U64(0);
}

void BasicTypesKvHelper::ParseValue(const ConstTuple& value, unsigned long long* number) const
{
    DoParseValue(value, number);
}

void BasicTypesKvHelper::ParseValue(const ConstTuple& value, std::string* text) const
{
    KvReader reader(value, "BasicTypesKvHelper::ParseValue");
    reader.RequireCount(1, "value.ElementCount() != 1");
    *text = reader.Str(0);
}

namespace
{
Tuple RawTuple(const char* data, size_t size)
{
    Tuple tuple;
    tuple.ExpandBuffer(size);
    if (size)
        std::memcpy(tuple.MutableData(), data, size);
    tuple.SetSize(size);
    return tuple;
}
} // namespace

Tuple BasicTypesKvHelperV3::CreateValue(unsigned long long number) const
{
    char bytes[8];
    TupleBytes::Store64(bytes, number);
    return RawTuple(bytes, sizeof bytes);
}

Tuple BasicTypesKvHelperV3::CreateValue(const std::string& text) const
{
    return RawTuple(text.data(), text.size());
}

void BasicTypesKvHelperV3::DoParseValue(const ConstTuple& value, unsigned long long* number)
{
    if (value.Size() < 8)
        VELOR_THROW(std::bad_cast(), value.Size());
    *number = TupleBytes::Load64(value.Data());
}

void BasicTypesKvHelperV3::ParseValue(const ConstTuple& value, unsigned long long* number) const
{
    DoParseValue(value, number);
}

void BasicTypesKvHelperV3::ParseValue(const ConstTuple& value, std::string* text) const
{
    *text = value.ToString();
}
