#include "Metadata/FileLayout/LayoutKvHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/KvHelpers/KvReader.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"

namespace ObjectLayout
{
namespace
{
constexpr auto A = Tuple::Adaptive;
constexpr auto F = Tuple::Fixed;

TupleRange GarbageRange(const Tuple& base, const ConstTuple& start)
{
    if (start.IsEmpty())
        return TupleRange::MakeEntireRange(base);
    Tuple end = base;
    end.PutAdaptive(TupleElement(TupleElementMax));
    return TupleRange(start, end);
}

bool StartsWith(const ConstTuple& key, const Tuple& base)
{
    const size_t count = KvShape::CountElements(key);
    if (count == SIZE_MAX || count < 2)
        return false;
    uint8_t first = 0, second = 0;
    KvReader reader(base, "LayoutKvHelper");
    return KvShape::ReadU8(key, 0, &first) && KvShape::ReadU8(key, 1, &second) && first == reader.U8(0) &&
           second == reader.U8(1);
}
} // namespace

std::unique_ptr<LayoutKvHelperBase> LayoutKvHelperBase::CreateHelper(VolmarkVersion version)
{
    if (MakeKeyStackVersion(version) == KeyStackV1)
        return std::make_unique<V3::LayoutKvHelper>();
    return std::make_unique<LayoutKvHelper>(NodeKvHelper::CreateHelper(version));
}

const NodeKvHelper& LayoutKvHelper::Node() const
{
    if (!m_node)
        VELOR_THROW(InvalidStateException("This layout codec serves the garbage records only"));
    return *m_node;
}

Tuple LayoutKvHelper::MakeRootPointerValue(const Pointer& pointer) const
{
    return NodeKvHelper::MetaBase::MakeRootPointerValue(pointer);
}
Tuple LayoutKvHelper::MakeExternalMetadataValue(const BasePointer& pointer, const ExternalFileMetadata& metadata) const
{
    return Node().Meta().MakeExternalMetadataValue(pointer, metadata);
}
Tuple LayoutKvHelper::MakeBasePointerKey(const FileId& file) const
{
    return Node().BasePointer().MakeKey(file);
}
Tuple LayoutKvHelper::MakeBasePointerValue(const BasePointer& pointer) const
{
    return Node().BasePointer().MakeValue(pointer);
}
std::optional<Pointer> LayoutKvHelper::ParseRootPointerValue(const ConstTuple& value) const
{
    return NodeKvHelper::MetaBase::ParseRootPointerValue(value);
}
Info LayoutKvHelper::ParseInfoValue(const ConstTuple& value) const
{
    return Node().Meta().ParseLayoutInfoValue(value);
}

void LayoutKvHelper::ParsePartialInfo(const ConstTuple& key, const ConstTuple& value, Info* info) const
{
    if (NodeKvHelper::MetaBase::CheckGlobalKey(key))
    {
        Info parsed = Node().Meta().ParseLayoutInfoValue(value);
        info->rootPointer = parsed.rootPointer;
        info->basePointerType = parsed.basePointerType;
        info->extFileSize = parsed.extFileSize;
        // A base pointer read from its own record is not erased by a metadata value without one.
        if (parsed.basePointer.index() != 0)
            info->basePointer = std::move(parsed.basePointer);
    }
    else if (Node().BasePointer().CheckKey(key))
        info->basePointer = Node().BasePointer().ParseValue(value);
}

TupleRange LayoutKvHelper::GetGarbageKeyRange(const ConstTuple& start) const
{
    return GarbageRange(Tuple::Make<A>(GarbageKeySpace), start);
}
Tuple LayoutKvHelper::MakeLiveKey(const FileId& file) const
{
    return NodeKvHelper::MetaBase::MakeGlobalMetaKey(file);
}
TupleRange LayoutKvHelper::MakeLayoutKeyRange(const FileId& file) const
{
    return Node().Range().MakeLayoutKeyRange(file);
}
bool LayoutKvHelper::IsLiveKey(const ConstTuple& key) const
{
    return NodeKvHelper::MetaBase::CheckGlobalKey(key);
}
bool LayoutKvHelper::IsGarbageKey(const ConstTuple& key) const
{
    return KvShape::IsU8(key, 0, GarbageKeySpace);
}
FileId LayoutKvHelper::LiveKeyToLogicalId(const ConstTuple& key) const
{
    return NodeKvHelper::ParseINodeId(key);
}

Tuple LayoutKvHelper::MakeGarbageKey(const FileId& file, const Pointer& pointer) const
{
    const uint8_t flag = pointer.IsData() ? 0 : 1;
    return Tuple::Make<A>(GarbageKeySpace, file, pointer.version, pointer.physId, flag);
}

Tuple LayoutKvHelper::MakeGarbageValue(const Pointer& pointer) const
{
    if (pointer.IsData())
        return Tuple::Make<A>(pointer.data.offset, pointer.data.size);
    if (pointer.IsDescr())
        return Tuple::Make<A>(pointer.descr.headerSize, uint32_t(0));
    return Tuple();
}

void LayoutKvHelper::ParseGarbageKeyValue(const ConstTuple& key, const ConstTuple& value, GarbageMarker* marker) const
{
    KvReader reader(key, "ObjectLayout::LayoutKvHelper::ParseGarbageKeyValue");
    reader.RequireCount(5, "key.ElementCount() != 5");
    marker->fileId = reader.Id(1);
    marker->version = reader.Ver(2);
    marker->physId = reader.UuidAt(3);
    const bool data = reader.U8(4) == 0;
    if (value.IsEmpty())
    {
        // Only a nil (or uninitialized) pointer leaves an empty value: it is no descriptor.
        marker->type = data ? static_cast<uint8_t>(PointerType::Data) : static_cast<uint8_t>(PointerType::Nil);
        marker->offsetOrHeaderSize.reset();
        marker->size.reset();
        return;
    }
    marker->type = data ? static_cast<uint8_t>(PointerType::Data) : static_cast<uint8_t>(PointerType::Descr);
    KvReader words(value, "ObjectLayout::LayoutKvHelper::ParseGarbageKeyValue");
    words.RequireCount(2, "value.ElementCount() != 2");
    marker->offsetOrHeaderSize = words.U32(0);
    marker->size = words.U32(1);
}

std::function<bool(const ConstTuple& key)> LayoutKvHelper::GetLayoutNotificationFilter() const
{
    return [node = m_node](const ConstTuple& key) { return NodeKvHelper::MetaBase::CheckGlobalKey(key); };
}

namespace V3
{
namespace
{
[[noreturn]] void ThrowNoBase()
{
    VELOR_THROW(VolmarkVersionException("Base root pointer is not supported in volmark versions V3"));
}
} // namespace

LayoutKvHelper::LayoutKvHelper()
    : m_liveBase(Tuple::Make<F>(uint8_t(2), uint8_t(1))), m_garbageBase(MakeGarbageBaseKey())
{
}

Tuple LayoutKvHelper::MakeGarbageBaseKey()
{
    return Tuple::Make<F>(uint8_t(2), uint8_t(2));
}

Tuple LayoutKvHelper::MakeRootPointerValue(const Pointer& pointer) const
{
    const uint8_t type = static_cast<uint8_t>(pointer.type);
    const uint8_t noData = pointer.noData ? 1 : 0;
    if (pointer.IsUninitialized())
        return Tuple::Make<F>(pointer.physId, type, pointer.version, noData);
    return Tuple::Make<F>(pointer.physId, type, pointer.data.offset, pointer.data.size, pointer.version, noData);
}
Tuple LayoutKvHelper::MakeExternalMetadataValue(const BasePointer&, const ExternalFileMetadata&) const
{
    ThrowNoBase();
}
Tuple LayoutKvHelper::MakeBasePointerKey(const FileId&) const
{
    ThrowNoBase();
}
Tuple LayoutKvHelper::MakeBasePointerValue(const BasePointer&) const
{
    ThrowNoBase();
}
std::optional<Pointer> LayoutKvHelper::ParseRootPointerValue(const ConstTuple& value) const
{
    if (value.IsEmpty())
        return std::nullopt;
    return NodeKvHelper::MetaBase::ParsePointerTuple(value, "ObjectLayout::V3::LayoutKvHelper::ParseRootPointerValue");
}
Info LayoutKvHelper::ParseInfoValue(const ConstTuple& value) const
{
    Info info;
    info.rootPointer = ParseRootPointerValue(value);
    return info;
}
void LayoutKvHelper::ParsePartialInfo(const ConstTuple&, const ConstTuple& value, Info* info) const
{
    *info = ParseInfoValue(value);
}
TupleRange LayoutKvHelper::GetGarbageKeyRange(const ConstTuple& start) const
{
    return GarbageRange(m_garbageBase, start);
}
Tuple LayoutKvHelper::MakeLiveKey(const FileId& file) const
{
    return m_liveBase.Combine(TupleElement(file));
}
TupleRange LayoutKvHelper::MakeLayoutKeyRange(const FileId& file) const
{
    return TupleRange::MakeSingleton(MakeLiveKey(file));
}
bool LayoutKvHelper::IsLiveKey(const ConstTuple& key) const
{
    return StartsWith(key, m_liveBase);
}
bool LayoutKvHelper::IsGarbageKey(const ConstTuple& key) const
{
    return StartsWith(key, m_garbageBase);
}
FileId LayoutKvHelper::LiveKeyToLogicalId(const ConstTuple& key) const
{
    return KvReader(key, "ObjectLayout::V3::LayoutKvHelper::LiveKeyToLogicalId").Id(2);
}
Tuple LayoutKvHelper::MakeGarbageKey(const FileId&, const Pointer& pointer) const
{
    return MakeLegacyGarbageKey(pointer.physId);
}
Tuple LayoutKvHelper::MakeLegacyGarbageKey(const Uuid& id) const
{
    return m_garbageBase.Combine(TupleElement(id));
}
Tuple LayoutKvHelper::MakeGarbageValue(const Pointer& pointer) const
{
    const uint8_t type = static_cast<uint8_t>(pointer.type);
    if (pointer.IsDescr())
        return Tuple::Make<F>(type, pointer.descr.headerSize);
    return Tuple::Make<F>(type);
}
void LayoutKvHelper::ParseGarbageKeyValue(const ConstTuple& key, const ConstTuple& value, GarbageMarker* marker) const
{
    static constexpr const char* label = "ObjectLayout::V3::LayoutKvHelper::ParseGarbageKeyValue";
    KvReader keyReader(key, label);
    keyReader.RequireCount(3, "key.ElementCount() != 3");
    KvReader reader(value, label);
    marker->fileId.reset();
    marker->version.reset();
    marker->size.reset();
    marker->physId = keyReader.UuidAt(2);
    marker->type = reader.U8(0);
    marker->offsetOrHeaderSize.reset();
    if (marker->type == static_cast<uint8_t>(PointerType::Descr))
        marker->offsetOrHeaderSize = reader.U32(1);
}
std::function<bool(const ConstTuple& key)> LayoutKvHelper::GetLayoutNotificationFilter() const
{
    const TupleRange range = TupleRange::MakeEntireRange(Tuple::Make<F>(uint8_t(2)));
    return [begin = Tuple(range.Begin()), end = Tuple(range.End())](const ConstTuple& key)
    { return key.Compare(begin, true) >= 0 && key.Compare(end, true) <= 0; };
}
} // namespace V3

} // namespace ObjectLayout
