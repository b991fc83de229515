#include "Metadata/KvHelpers/NodeKvHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/KvHelpers/KvReader.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"

namespace
{
constexpr auto A = Tuple::Adaptive;

void CopyInto(BasicMutableBuffer* out, const MemRange& bytes)
{
    if (out == nullptr)
        return;
    if (bytes.Size() == 0)
        return;
    out->Copy(bytes, 0);
}

FsEntry::Type ToType(const KvReader& reader, size_t index)
{
    return static_cast<FsEntry::Type>(reader.U8(index));
}
} // namespace

// ---- Hmac --------------------------------------------------------------------------------------------------

std::string NodeKvHelper::Hmac::ToIv(const MemRange& hmac)
{
    if (hmac.Size() < HmacPrefixSize)
        KvReader::Fail("NodeKvHelper::Hmac::ToIv", "hmac.Size() < 8");
    std::string iv(IvSize, '\0');
    std::memcpy(iv.data(), hmac.Data(), HmacPrefixSize);
    return iv;
}

std::string NodeKvHelper::Hmac::PrefixToIv(const MemRange& prefix)
{
    std::string iv = prefix.Size() ? std::string(prefix.Data(), prefix.Size()) : std::string();
    if (iv.size() < IvSize)
        iv.resize(IvSize, '\0');
    return iv;
}

// ---- facade ------------------------------------------------------------------------------------------------

NodeKvHelper::NodeKvHelper(std::unique_ptr<AttrBase> attr, std::unique_ptr<BasePointerBase> basePointer,
                           std::unique_ptr<MetaBase> meta, std::unique_ptr<BwdBase> bwd, std::unique_ptr<FwdBase> fwd,
                           std::unique_ptr<MetaRefKvHelper> metaRef, std::unique_ptr<RangeKvHelperBase> range)
    : m_attr(std::move(attr)), m_basePointer(std::move(basePointer)), m_meta(std::move(meta)), m_bwd(std::move(bwd)),
      m_fwd(std::move(fwd)), m_metaRef(std::move(metaRef)), m_range(std::move(range))
{
}

NodeKvHelper::~NodeKvHelper() = default;

TupleRange NodeKvHelper::MakeKeyRange()
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(KeySpace));
}

FileId NodeKvHelper::ParseINodeId(const ConstTuple& key)
{
    return KvReader(key, "NodeKvHelper::ParseINodeId").Id(1);
}

// ---- AttrBase ----------------------------------------------------------------------------------------------

bool NodeKvHelper::AttrBase::CheckKey(const ConstTuple& key)
{
    return KvShape::IsU8(key, 0, KeySpace) && KvShape::IsU8(key, 2, AttrSubSpace);
}

Tuple NodeKvHelper::AttrBase::MakeKey(const FsEntryAttribute& attribute)
{
    return Tuple::Make<A>(KeySpace, attribute.fileId, AttrSubSpace, attribute.name, attribute.visibility);
}

TupleRange NodeKvHelper::AttrBase::MakeKeyRange(const FileId& file)
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(KeySpace, file, AttrSubSpace));
}

TupleRange NodeKvHelper::AttrBase::MakeKeyRange(const FileId& file, const std::string& name)
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(KeySpace, file, AttrSubSpace, name));
}

Tuple NodeKvHelper::AttrBase::MakeValue(const MemRange& plain)
{
    return Tuple::Make<A>(plain);
}

void NodeKvHelper::AttrBase::ParseKey(const ConstTuple& key, FsEntryAttribute* out)
{
    KvReader reader(key, "ParseAttributeKeyValue (encrypted)");
    reader.RequireCount(5, "key.ElementCount() != 5");
    out->fileId = reader.Id(1);
    out->name = reader.Str(3);
    out->visibility = reader.U32(4);
}

void NodeKvHelper::AttrBase::ParseValue(const ConstTuple& value, MemRange* plain)
{
    KvReader reader(value, "ParseAttributeKeyValue (unencrypted)");
    reader.RequireCount(1, "value.ElementCount() != 1");
    *plain = reader.Bytes(0);
}

void NodeKvHelper::AttrBase::ParseKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                           MemRange* plain) const
{
    ParseKey(key, attribute);
    if (!value.IsEmpty())
        ParseValue(value, plain);
}

void NodeKvHelper::AttrBase::ParseKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                           FsEntryAttributeValue* out) const
{
    ParseKey(key, attribute);
    if (!value.IsEmpty())
        ParseValue(value, out);
}

EmbeddedAttributeValue NodeKvHelper::AttrBase::ParseEmbedded(const ConstTuple& pair, const char* label)
{
    KvReader reader(pair, label);
    reader.RequireCount(2, "value.ElementCount() != 2");
    EmbeddedAttributeValue embedded{reader.Bytes(0), reader.Bytes(1)};
    // The cipher reads 12 IV bytes: any other length is refused, except the empty value's empty IV.
    if (!(embedded.iv.Size() == IvSize || (embedded.iv.Size() == 0 && embedded.cipher.Size() == 0)))
        reader.Fail("iv.Size() != 12");
    return embedded;
}

// ---- MetaBase: keys ----------------------------------------------------------------------------------------

bool NodeKvHelper::MetaBase::CheckKey(const ConstTuple& key)
{
    const size_t count = KvShape::CountElements(key);
    return count != SIZE_MAX && count > 2 && KvShape::IsU8(key, 0, KeySpace) && KvShape::IsU8(key, 2, MetaSubSpace);
}

bool NodeKvHelper::MetaBase::CheckGlobalKey(const ConstTuple& key)
{
    return CheckKey(key) && KvShape::CountElements(key) == 3;
}

bool NodeKvHelper::MetaBase::CheckLocalKey(const ConstTuple& key)
{
    return CheckKey(key) && KvShape::CountElements(key) > 3;
}

FileId NodeKvHelper::MetaBase::ParseINodeId(const ConstTuple& key)
{
    return KvReader(key, "NodeKvHelper::MetaBase::ParseINodeId").Id(1);
}

uint32_t NodeKvHelper::MetaBase::ParseClientId(const ConstTuple& key)
{
    KvReader reader(key, "NodeKvHelper::MetaBase::ParseClientId");
    return reader.Count() >= 4 ? reader.U32(3) : 0;
}

Tuple NodeKvHelper::MetaBase::MakeGlobalMetaKey(const FileId& file)
{
    return Tuple::Make<A>(KeySpace, file, MetaSubSpace);
}

Tuple NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId node, const FileId& file)
{
    return Tuple::Make<A>(KeySpace, file, MetaSubSpace, uint32_t(node.value));
}

Tuple NodeKvHelper::MetaBase::MakeLocalMetaKey(const ConstTuple& indexKey)
{
    if (!KvShape::IsU8(indexKey, 0, LocalMetaIndexKeySpace))
        return Tuple();
    KvReader reader(indexKey, "NodeKvHelper::MetaBase::MakeLocalMetaKey");
    reader.RequireCount(3, "indexKey.ElementCount() != 3");
    return MakeLocalMetaKey(NodeId(reader.U32(1)), reader.Id(2));
}

KeyValue NodeKvHelper::MetaBase::MakeLocalMetaIndex(const ConstKeyValue& localRecord)
{
    if (!CheckLocalKey(localRecord.key))
        return KeyValue();
    KvReader reader(localRecord.key, "NodeKvHelper::MetaBase::MakeLocalMetaIndex");
    return KeyValue(Tuple::Make<A>(LocalMetaIndexKeySpace, reader.U32(3), reader.Id(1)), Tuple());
}

TupleRange NodeKvHelper::MetaBase::MakeLocalMetaIndexRange(NodeId node)
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(LocalMetaIndexKeySpace, uint32_t(node.value)));
}

TupleRange NodeKvHelper::MetaBase::MakeMetaRange(const FileId& file)
{
    Tuple key = MakeGlobalMetaKey(file);
    Tuple end = key;
    end.PutAdaptive(TupleElement(TupleElementMax));
    return TupleRange(key, end);
}

// ---- MetaBase: root pointer --------------------------------------------------------------------------------

Tuple NodeKvHelper::MetaBase::MakePointerTuple(const ObjectLayout::Pointer& pointer)
{
    const uint8_t type = static_cast<uint8_t>(pointer.type);
    const uint8_t noData = pointer.noData ? 1 : 0;
    switch (pointer.type)
    {
    case ObjectLayout::PointerType::Data:
        return Tuple::Make<A>(pointer.physId, type, pointer.data.offset, pointer.data.size, pointer.version, noData);
    case ObjectLayout::PointerType::Descr:
        return Tuple::Make<A>(pointer.physId, type, pointer.descr.index, pointer.descr.headerSize, pointer.version,
                              noData);
    case ObjectLayout::PointerType::Nil:
        return Tuple::Make<A>(pointer.physId, type, pointer.data.offset, pointer.data.size, pointer.version, noData);
    default:
        return Tuple::Make<A>(pointer.physId, type, pointer.version, noData);
    }
}

ObjectLayout::Pointer NodeKvHelper::MetaBase::ParsePointerTuple(const ConstTuple& tuple, const char* label)
{
    KvReader reader(tuple, label);
    reader.RequireAtLeast(2, "pointer.ElementCount() < 2");
    ObjectLayout::Pointer pointer;
    pointer.physId = reader.UuidAt(0);
    const uint8_t type = reader.U8(1);
    if (type > static_cast<uint8_t>(ObjectLayout::PointerType::Nil))
        reader.Fail("pointer type > 3");
    pointer.type = static_cast<ObjectLayout::PointerType>(type);
    size_t next = 2;
    if (pointer.type != ObjectLayout::PointerType::Uninitialized)
    {
        reader.RequireCount(6, "pointer.ElementCount() != 6");
        // The two words are data.offset/size, or descr.index/headerSize, in the same places.
        pointer.data.offset = reader.U32(2);
        pointer.data.size = reader.U32(3);
        if (pointer.type == ObjectLayout::PointerType::Descr)
        {
            pointer.descr.index = reader.U32(2);
            pointer.descr.headerSize = reader.U32(3);
        }
        next = 4;
    }
    else
        reader.RequireCount(4, "pointer.ElementCount() != 4");
    pointer.version = reader.Ver(next);
    pointer.noData = reader.U8(next + 1) != 0;
    return pointer;
}

Tuple NodeKvHelper::MetaBase::MakeRootPointerValue(const ObjectLayout::Pointer& pointer)
{
    return Tuple::Make<A>(MakePointerTuple(pointer), TupleElementAnySuffix);
}

std::optional<ObjectLayout::Pointer> NodeKvHelper::MetaBase::ParseRootPointerValue(const ConstTuple& value)
{
    KvReader reader(value, "NodeKvHelper::MetaBase::ParseRootPointerValue");
    if (reader.Count() == 0)
        return std::nullopt;
    return ParseRootPointerElement(reader.At(0));
}

std::optional<ObjectLayout::Pointer> NodeKvHelper::MetaBase::ParseRootPointerElement(const TupleElement& element)
{
    static constexpr const char* label = "NodeKvHelper::MetaBase::ParseRootPointerElement";
    if (element.GetType() == TupleElementType::Empty)
        return std::nullopt;
    if (element.GetType() != TupleElementType::Tuple)
        KvReader::Fail(label, "root pointer is not a sub-tuple");
    return ParsePointerTuple(element.AsTuple(), label);
}

// ---- BwdBase -----------------------------------------------------------------------------------------------

bool NodeKvHelper::BwdBase::CheckKey(const ConstTuple& key)
{
    return KvShape::IsU8(key, 0, KeySpace) && KvShape::IsU8(key, 2, BwdSubSpace);
}

TupleRange NodeKvHelper::BwdBase::MakeKeyRange(const LinkId& child)
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(KeySpace, child, BwdSubSpace));
}

void NodeKvHelper::BwdBase::ParseKey(const ConstTuple& key, LinkId* parent, LinkId* child,
                                     BasicMutableBuffer* hmacPrefix)
{
    KvReader reader(key, "NodeKvHelper::BwdBase::ParseKey");
    reader.RequireCount(5, "key.ElementCount() != 5");
    if (child)
        *child = reader.Link(1);
    if (parent)
        *parent = reader.Link(3);
    if (hmacPrefix)
        CopyInto(hmacPrefix, reader.BytesOfSize(4, HmacPrefixSize));
}

LinkId NodeKvHelper::BwdBase::ParseParentLinkId(const ConstTuple& key)
{
    LinkId parent;
    ParseKey(key, &parent, nullptr, nullptr);
    return parent;
}

LinkId NodeKvHelper::BwdBase::ParseChildLinkId(const ConstTuple& key)
{
    LinkId child;
    ParseKey(key, nullptr, &child, nullptr);
    return child;
}

MutableBuffer NodeKvHelper::BwdBase::ParseEncryptedEntryName(const ConstTuple& value)
{
    KvReader reader(value, "NodeKvHelper::BwdBase::ParseEncryptedEntryName");
    return MutableBuffer(reader.Bytes(0));
}

// ---- BwdBaseV6Plus -----------------------------------------------------------------------------------------

Tuple NodeKvHelper::BwdBaseV6Plus::MakeValue(const MemRange& name, FsEntry::Type type, const MemRange& fwdKey,
                                             const std::optional<MemRange>& dirBwdKey,
                                             const MemRange& parentBwdKey) const
{
    const uint8_t t = static_cast<uint8_t>(type);
    if (dirBwdKey)
        return Tuple::Make<A>(name, t, fwdKey, *dirBwdKey, parentBwdKey);
    return Tuple::Make<A>(name, t, fwdKey, TupleElementEmpty, parentBwdKey);
}

Tuple NodeKvHelper::BwdBaseV6Plus::MakeValue(const MakeValueParamsBase& params) const
{
    const auto* full = dynamic_cast<const MakeValueParams*>(&params);
    if (full == nullptr)
        VELOR_THROW(InvalidArgumentException("BwdBaseV6Plus::MakeValue needs BwdBaseV6Plus::MakeValueParams"));
    return MakeValue(full->name, full->type, full->fwdKey, full->dirBwdKey, full->parentBwdKey);
}

void NodeKvHelper::BwdBaseV6Plus::ParseValue(const ConstTuple& value, BasicMutableBuffer* name, FsEntry::Type* type,
                                             BasicMutableBuffer* fwdKey, std::optional<MutableBuffer>* dirBwdKey,
                                             BasicMutableBuffer* parentBwdKey) const
{
    KvReader reader(value, "BwdKvHelper::ParseValue");
    reader.RequireCount(5, "value.ElementCount() != 5");
    // Check every element before writing any output.
    const MemRange n = reader.Bytes(0);
    const FsEntry::Type t = ToType(reader, 1);
    const MemRange f = reader.Bytes(2);
    const bool hasDir = !reader.IsEmptyAt(3);
    const MemRange d = hasDir ? reader.Bytes(3) : MemRange();
    const MemRange p = reader.Bytes(4);
    CopyInto(name, n);
    if (type)
        *type = t;
    CopyInto(fwdKey, f);
    if (dirBwdKey)
    {
        if (hasDir)
            dirBwdKey->emplace(d);
        else
            dirBwdKey->reset();
    }
    CopyInto(parentBwdKey, p);
}

void NodeKvHelper::BwdBaseV6Plus::ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const
{
    auto* full = dynamic_cast<ParseValueParams*>(params);
    if (full == nullptr)
        VELOR_THROW(InvalidArgumentException("BwdBaseV6Plus::ParseValue needs BwdBaseV6Plus::ParseValueParams"));
    ParseValue(value, full->name, full->type, full->fwdKey, full->dirBwdKey, full->parentBwdKey);
}

FsEntry::Type NodeKvHelper::BwdBaseV6Plus::ParseType(const ConstTuple& value) const
{
    KvReader reader(value, "BwdKvHelper::ParseType");
    return ToType(reader, 1);
}

// ---- FwdBase -----------------------------------------------------------------------------------------------

bool NodeKvHelper::FwdBase::CheckKey(const ConstTuple& key)
{
    return KvShape::IsU8(key, 0, KeySpace) && KvShape::IsU8(key, 2, FwdSubSpace);
}

Tuple NodeKvHelper::FwdBase::MakeKey(const LinkId& parent)
{
    return Tuple::Make<A>(KeySpace, parent, FwdSubSpace);
}

Tuple NodeKvHelper::FwdBase::MakeKey(const LinkId& parent, const MemRange& hmac)
{
    return Tuple::Make<A>(KeySpace, parent, FwdSubSpace, hmac);
}

TupleRange NodeKvHelper::FwdBase::MakeKeyRange(const LinkId& parent)
{
    return TupleRange::MakeEntireRange(MakeKey(parent));
}

TupleRange NodeKvHelper::FwdBase::MakeKeyRange(const LinkId& parent, const MemRange& hmac)
{
    return TupleRange::MakeSingleton(MakeKey(parent, hmac));
}

namespace
{
// The forward key's parent and HMAC, checked: 4 elements, a version and a byte range of at least 8 bytes.
void ReadFwdKey(const ConstTuple& key, const char* label, LinkId* parent, MemRange* hmac)
{
    KvReader reader(key, label);
    reader.RequireCount(4, "key.ElementCount() != 4");
    *parent = reader.Link(1);
    *hmac = reader.Bytes(3);
    if (hmac->Size() < NodeKvHelper::HmacPrefixSize)
        reader.Fail("hmac.Size() < 8");
}
} // namespace

void NodeKvHelper::FwdBase::ParseKey(const ConstTuple& key, LinkId* parent, BasicMutableBuffer* hmac)
{
    LinkId p;
    MemRange h;
    ReadFwdKey(key, "NodeKvHelper::FwdBase::ParseKey", &p, &h);
    if (parent)
        *parent = p;
    CopyInto(hmac, h);
}

LinkId NodeKvHelper::FwdBase::ParseParentLinkId(const ConstTuple& key)
{
    LinkId parent;
    MemRange hmac;
    ReadFwdKey(key, "NodeKvHelper::FwdBase::ParseParentLinkId", &parent, &hmac);
    return parent;
}

std::string NodeKvHelper::FwdBase::ParseIv(const ConstTuple& key)
{
    LinkId parent;
    MemRange hmac;
    ReadFwdKey(key, "NodeKvHelper::FwdBase::ParseIv", &parent, &hmac);
    return Hmac::ToIv(hmac);
}

FsEntry::Type NodeKvHelper::FwdBase::ParseType(const ConstTuple& value)
{
    KvReader reader(value, "NodeKvHelper::FwdBase::ParseType");
    return ToType(reader, 2);
}

Tuple NodeKvHelper::FwdBase::ToBwdKeyOnly(const ConstKeyValue& forward) const
{
    if (!CheckKey(forward.key))
        return Tuple();
    LinkId parent;
    MemRange hmac;
    ReadFwdKey(forward.key, "NodeKvHelper::FwdBase::ToBwdKeyOnly", &parent, &hmac);
    const LinkId child = ParseLinkId(forward.value);
    return Tuple::Make<A>(KeySpace, child, BwdSubSpace, parent, MemRange(hmac.Data(), HmacPrefixSize));
}

// ---- FwdBaseV6Plus -----------------------------------------------------------------------------------------

NodeKvHelper::FwdBaseV6Plus::FwdBaseV6Plus(bool linkIdSubTuple, std::unique_ptr<BwdBaseV6Plus> bwd)
    : m_linkIdSubTuple(linkIdSubTuple), m_bwd(std::move(bwd))
{
}

Tuple NodeKvHelper::FwdBaseV6Plus::MakeValue(const MemRange& name, const LinkId& linkId, const FileId& fileId,
                                             FsEntry::Type type, const MemRange& fwdKey,
                                             const std::optional<MemRange>& dirBwdKey, const MemRange& parentBwdKey,
                                             const MemRange& linkPath, bool shared) const
{
    const uint8_t t = static_cast<uint8_t>(type);
    const uint8_t s = shared ? 1 : 0;
    // Element 4 and element 6 are never both byte ranges: a link path wins over a directory key.
    auto build = [&](const auto& ids)
    {
        if (linkPath.Size() != 0)
            return Tuple::Make<A>(name, ids, t, fwdKey, TupleElementEmpty, parentBwdKey, linkPath, s);
        if (dirBwdKey)
            return Tuple::Make<A>(name, ids, t, fwdKey, *dirBwdKey, parentBwdKey, TupleElementEmpty, s);
        return Tuple::Make<A>(name, ids, t, fwdKey, TupleElementEmpty, parentBwdKey, TupleElementEmpty, s);
    };
    if (m_linkIdSubTuple)
        return build(Tuple::Make<A>(linkId, fileId));
    return build(fileId);
}

Tuple NodeKvHelper::FwdBaseV6Plus::MakeValue(const MakeValueParamsBase& params) const
{
    const auto* full = dynamic_cast<const MakeValueParams*>(&params);
    if (full == nullptr)
        VELOR_THROW(InvalidArgumentException("FwdBaseV6Plus::MakeValue needs FwdBaseV6Plus::MakeValueParams"));
    return MakeValue(full->name, full->linkId, full->fileId, full->type, full->fwdKey, full->dirBwdKey,
                     full->parentBwdKey, full->linkPath, full->shared);
}

void NodeKvHelper::FwdBaseV6Plus::ParseAll(const ConstTuple& value, const ParseValueParams* full,
                                           const ParseValueParamsBase& base, const char* label) const
{
    KvReader reader(value, label);
    reader.RequireCount(8, "value.ElementCount() != 8");
    // Every element is checked before any output is written, so a refused value leaves the outputs alone.
    const MemRange name = reader.Bytes(0);
    LinkId linkId;
    FileId fileId;
    if (m_linkIdSubTuple)
    {
        KvReader ids(reader.Sub(1), label);
        ids.RequireCount(2, "ids.ElementCount() != 2");
        linkId = ids.Link(0);
        fileId = ids.Id(1);
    }
    else
    {
        fileId = reader.Id(1);
        linkId = LinkId(fileId);
    }
    const FsEntry::Type type = ToType(reader, 2);
    const MemRange fwdKey = reader.Bytes(3);
    const bool hasDir = !reader.IsEmptyAt(4);
    const MemRange dirKey = hasDir ? reader.Bytes(4) : MemRange();
    const MemRange parentKey = reader.Bytes(5);
    const bool hasLink = !reader.IsEmptyAt(6);
    const MemRange linkPath = hasLink ? reader.Bytes(6) : MemRange();
    const bool shared = reader.U8(7) != 0;

    CopyInto(base.name, name);
    if (base.linkId)
        *base.linkId = linkId;
    if (base.fileId)
        *base.fileId = fileId;
    if (base.type)
        *base.type = type;
    if (full)
    {
        CopyInto(full->fwdKey, fwdKey);
        if (full->dirBwdKey)
        {
            if (hasDir)
                full->dirBwdKey->emplace(dirKey);
            else
                full->dirBwdKey->reset();
        }
        CopyInto(full->parentBwdKey, parentKey);
    }
    if (base.linkPath)
    {
        if (hasLink)
            CopyInto(base.linkPath, linkPath);
        else
            base.linkPath->Clear();
    }
    if (base.shared)
        *base.shared = shared;
}

void NodeKvHelper::FwdBaseV6Plus::ParseValue(const ConstTuple& value, BasicMutableBuffer* name, LinkId* linkId,
                                             FileId* fileId, FsEntry::Type* type, BasicMutableBuffer* fwdKey,
                                             std::optional<MutableBuffer>* dirBwdKey, BasicMutableBuffer* parentBwdKey,
                                             BasicMutableBuffer* linkPath, bool* shared) const
{
    ParseValueParams params(name, linkId, fileId, type, fwdKey, dirBwdKey, parentBwdKey, linkPath, shared);
    ParseAll(value, &params, params, "FwdKvHelper::ParseValue");
}

void NodeKvHelper::FwdBaseV6Plus::ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const
{
    auto* full = dynamic_cast<ParseValueParams*>(params);
    if (full == nullptr)
        VELOR_THROW(InvalidArgumentException("FwdBaseV6Plus::ParseValue needs FwdBaseV6Plus::ParseValueParams"));
    ParseAll(value, full, *full, "FwdKvHelper::ParseValue");
}

void NodeKvHelper::FwdBaseV6Plus::ParseValueCommon(const ConstTuple& value, ParseValueParamsBase* params) const
{
    ParseAll(value, nullptr, *params, "FwdKvHelper::ParseValueCommon");
}

bool NodeKvHelper::FwdBaseV6Plus::ParseShared(const ConstTuple& value) const
{
    KvReader reader(value, "FwdKvHelper::ParseShared");
    reader.RequireCount(8, "value.ElementCount() != 8");
    return reader.U8(7) != 0;
}

void NodeKvHelper::FwdBaseV6Plus::SetShared(Tuple* value, bool shared) const
{
    KvReader reader(*value, "FwdKvHelper::SetShared");
    reader.RequireCount(8, "value.ElementCount() != 8");
    value->SetAdaptive(7, TupleElement(uint8_t(shared ? 1 : 0)));
}

LinkId NodeKvHelper::FwdBaseV6Plus::ParseLinkId(const ConstTuple& value) const
{
    KvReader reader(value, "FwdKvHelper::ParseLinkId");
    if (!m_linkIdSubTuple)
        return reader.Link(1);
    KvReader ids(reader.Sub(1), "FwdKvHelper::ParseLinkId");
    ids.RequireCount(2, "ids.ElementCount() != 2");
    return ids.Link(0);
}

FileId NodeKvHelper::FwdBaseV6Plus::ParseINodeId(const ConstTuple& value) const
{
    KvReader reader(value, "FwdKvHelper::ParseINodeId");
    if (!m_linkIdSubTuple)
        return reader.Id(1);
    KvReader ids(reader.Sub(1), "FwdKvHelper::ParseINodeId");
    ids.RequireCount(2, "ids.ElementCount() != 2");
    return ids.Id(1);
}

KeyValue NodeKvHelper::FwdBaseV6Plus::ToBwdKeyValue(const ConstKeyValue& forward) const
{
    if (!CheckKey(forward.key))
        return KeyValue();
    Tuple key = ToBwdKeyOnly(forward);
    MutableBuffer name, fwdKey, parentKey;
    std::optional<MutableBuffer> dirKey;
    FsEntry::Type type = FsEntry::None;
    ParseValue(forward.value, &name, nullptr, nullptr, &type, &fwdKey, &dirKey, &parentKey, nullptr, nullptr);
    std::optional<MemRange> dir;
    if (dirKey)
        dir = dirKey->ToMemRange();
    return KeyValue(std::move(key),
                    m_bwd->MakeValue(name.ToMemRange(), type, fwdKey.ToMemRange(), dir, parentKey.ToMemRange()));
}
