#include "Common/Exception/CommonExceptions.h"
#include "Metadata/KvHelpers/KvReader.h"
#include "Metadata/KvHelpers/V4/BwdKvHelper.h"
#include "Metadata/KvHelpers/V4/FwdKvHelper.h"

namespace V4
{
namespace
{
constexpr auto A = Tuple::Adaptive;

void CopyInto(BasicMutableBuffer* out, const MemRange& bytes)
{
    if (out && bytes.Size())
        out->Copy(bytes, 0);
}
} // namespace

Tuple BwdKvHelper::MakeValue(const MakeValueParamsBase& params) const
{
    const auto* full = dynamic_cast<const MakeValueParams*>(&params);
    if (full == nullptr)
        VELOR_THROW(InvalidArgumentException("V4::BwdKvHelper::MakeValue needs V4::BwdKvHelper::MakeValueParams"));
    return Tuple::Make<A>(full->name, full->entryKey, static_cast<uint8_t>(full->type));
}

void BwdKvHelper::ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const
{
    KvReader reader(value, "V4::BwdKvHelper::ParseValue");
    reader.RequireCount(3, "value.ElementCount() != 3");
    const MemRange name = reader.Bytes(0);
    const MemRange key = reader.Bytes(1);
    reader.U8(2);
    CopyInto(params->name, name);
    if (auto* full = dynamic_cast<ParseValueParams*>(params))
        CopyInto(full->entryKey, key);
}

FsEntry::Type BwdKvHelper::ParseType(const ConstTuple& value) const
{
    return static_cast<FsEntry::Type>(KvReader(value, "V4::BwdKvHelper::ParseType").U8(2));
}

Tuple FwdKvHelper::MakeValue(const MakeValueParamsBase& params) const
{
    const auto* full = dynamic_cast<const MakeValueParams*>(&params);
    if (full == nullptr)
        VELOR_THROW(InvalidArgumentException("V4::FwdKvHelper::MakeValue needs V4::FwdKvHelper::MakeValueParams"));
    const uint8_t type = static_cast<uint8_t>(full->type);
    const uint8_t shared = full->shared ? 1 : 0;
    if (full->linkPath.Size() != 0)
        return Tuple::Make<A>(full->name, full->fileId, type, full->entryKey, full->linkPath, shared);
    return Tuple::Make<A>(full->name, full->fileId, type, full->entryKey, TupleElementEmpty, shared);
}

void FwdKvHelper::Parse(const ConstTuple& value, const ParseValueParamsBase& base, BasicMutableBuffer* entryKey) const
{
    KvReader reader(value, "V4::FwdKvHelper::ParseValue");
    reader.RequireCount(6, "value.ElementCount() != 6");
    const MemRange name = reader.Bytes(0);
    const FileId id = reader.Id(1);
    const auto type = static_cast<FsEntry::Type>(reader.U8(2));
    const MemRange key = reader.Bytes(3);
    const bool hasLink = !reader.IsEmptyAt(4);
    const MemRange link = hasLink ? reader.Bytes(4) : MemRange();
    const bool shared = reader.U8(5) != 0;
    CopyInto(base.name, name);
    if (base.fileId)
        *base.fileId = id;
    if (base.linkId)
        *base.linkId = LinkId(id);
    if (base.type)
        *base.type = type;
    CopyInto(entryKey, key);
    if (base.linkPath)
    {
        if (hasLink)
            CopyInto(base.linkPath, link);
        else
            base.linkPath->Clear();
    }
    if (base.shared)
        *base.shared = shared;
}

void FwdKvHelper::ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const
{
    auto* full = dynamic_cast<ParseValueParams*>(params);
    Parse(value, *params, full ? full->entryKey : nullptr);
}

void FwdKvHelper::ParseValueCommon(const ConstTuple& value, ParseValueParamsBase* params) const
{
    Parse(value, *params, nullptr);
}

bool FwdKvHelper::ParseShared(const ConstTuple& value) const
{
    KvReader reader(value, "V4::FwdKvHelper::ParseShared");
    reader.RequireCount(6, "value.ElementCount() != 6");
    return reader.U8(5) != 0;
}

void FwdKvHelper::SetShared(Tuple* value, bool shared) const
{
    KvReader reader(*value, "V4::FwdKvHelper::SetShared");
    reader.RequireCount(6, "value.ElementCount() != 6");
    value->SetAdaptive(5, TupleElement(uint8_t(shared ? 1 : 0)));
}

LinkId FwdKvHelper::ParseLinkId(const ConstTuple& value) const
{
    return LinkId(ParseINodeId(value));
}

FileId FwdKvHelper::ParseINodeId(const ConstTuple& value) const
{
    return KvReader(value, "V4::FwdKvHelper::ParseINodeId").Id(1);
}

KeyValue FwdKvHelper::ToBwdKeyValue(const ConstKeyValue& forward) const
{
    if (!CheckKey(forward.key))
        return KeyValue();
    Tuple key = ToBwdKeyOnly(forward);
    MutableBuffer name, entryKey;
    FsEntry::Type type = FsEntry::None;
    ParseValueParams params(&name, nullptr, &type, &entryKey, nullptr, nullptr);
    ParseValue(forward.value, &params);
    return KeyValue(std::move(key),
                    m_bwd->MakeValue(BwdKvHelper::MakeValueParams(name.ToMemRange(), entryKey.ToMemRange(), type)));
}
} // namespace V4
