#include "Metadata/KvHelpers/DirKvHelper.h"

#include "Metadata/KvHelpers/KvReader.h"

namespace
{
constexpr auto Fixed = Tuple::Fixed;
constexpr auto Adaptive = Tuple::Adaptive;

bool IsAdaptive(VolmarkVersion version)
{
    return version >= VolmarkV4;
}

ConstTuple ValuePart(const ConstTuple& value, size_t index, const char* label)
{
    KvReader reader(value, label);
    reader.RequireCount(4, "value.ElementCount() != 4");
    return reader.Sub(index);
}
} // namespace

TupleRange DirKvHelper::MakeDirRange(const LinkId& dir)
{
    return TupleRange::MakeEntireRange(Tuple::Make<Fixed>(KeySpace, dir));
}

Tuple DirKvHelper::MakeDirKey(const LinkId& dir, const MemRange& nameHmac)
{
    return Tuple::Make<Fixed>(KeySpace, dir, nameHmac);
}

Tuple DirKvHelper::MakeDirValue(VolmarkVersion version, const ConstTuple& pathValue, const ConstTuple& metadataValue,
                                Tuple&& osAttribs, Tuple&& xAttribs)
{
    const Tuple unix = std::move(osAttribs);
    const Tuple extended = std::move(xAttribs);
    const ConstTuple parts[] = {pathValue, metadataValue, unix, extended};
    return IsAdaptive(version) ? Tuple::MakeFromContainer<Adaptive>(parts) : Tuple::MakeFromContainer<Fixed>(parts);
}

Tuple DirKvHelper::MakeOsAttribValue(VolmarkVersion version, const std::optional<ConstTuple>& mode,
                                     const std::optional<ConstTuple>& owner)
{
    Tuple attribs;
    const auto set = [&](size_t index, const ConstTuple& value)
    {
        if (IsAdaptive(version))
            attribs.SetAdaptive(index, value);
        else
            attribs.Set(index, value);
    };
    if (mode)
        set(0, *mode);
    if (owner)
        set(1, *owner);
    return attribs;
}

void DirKvHelper::AddXAttrib(VolmarkVersion version, Tuple* xAttribs, const std::string& name, const ConstTuple& value)
{
    if (IsAdaptive(version))
        xAttribs->PutAdaptive(Tuple::Make<Adaptive>(name, value));
    else
        xAttribs->Put(Tuple::Make<Fixed>(name, value));
}

MemRange DirKvHelper::GetHmac(const ConstTuple& key)
{
    KvReader reader(key, "DirKvHelper::GetHmac");
    reader.RequireCount(3, "key.ElementCount() != 3");
    if (reader.U8(0) != KeySpace)
        reader.Fail("key[0] != 64");
    reader.Ver(1);
    return reader.Bytes(2);
}

ConstTuple DirKvHelper::GetPathValue(const ConstTuple& value)
{
    return ValuePart(value, 0, "DirKvHelper::GetPathValue");
}

ConstTuple DirKvHelper::GetMetadataValue(const ConstTuple& value)
{
    return ValuePart(value, 1, "DirKvHelper::GetMetadataValue");
}

ConstTuple DirKvHelper::GetOsAttribValue(const ConstTuple& value)
{
    return ValuePart(value, 2, "DirKvHelper::GetOsAttribValue");
}

ConstTuple DirKvHelper::GetXAttribs(const ConstTuple& value)
{
    return ValuePart(value, 3, "DirKvHelper::GetXAttribs");
}

std::string DirKvHelper::GetXAttribName(const ConstTuple& entry)
{
    KvReader reader(entry, "DirKvHelper::GetXAttribName");
    reader.RequireCount(2, "entry.ElementCount() != 2");
    return reader.Str(0);
}

ConstTuple DirKvHelper::GetXAttribValue(const ConstTuple& entry)
{
    KvReader reader(entry, "DirKvHelper::GetXAttribValue");
    reader.RequireCount(2, "entry.ElementCount() != 2");
    return reader.Sub(1);
}
