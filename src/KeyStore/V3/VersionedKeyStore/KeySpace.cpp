#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace V3
{
namespace
{
const TupleElementMinType MIN{};
const TupleElementMaxType MAX{};
} // namespace

Tuple KeySpaceState::Create(uint8_t space, const ConstTuple& inner, const Version& version, const Version& creation)
{
    return Tuple::Make(space, inner, version, creation);
}

KeyRange KeySpaceState::MakeRange(uint8_t space, const ConstTuple& begin, const ConstTuple& end)
{
    return KeyRange(Tuple::Make(space, begin, MIN), Tuple::Make(space, end, MAX));
}

Tuple KeySpaceVersion::Create(const ConstTuple& inner, const Version& version, const Version& creation,
                              uint32_t snapshotId)
{
    if (snapshotId == NO_SNAPSHOT_ID)
        return Tuple::Make(KeySpaceId::Version, version, inner, creation);
    return Tuple::Make(KeySpaceId::Version, version, inner, creation, snapshotId);
}

Tuple KeySpaceVersion::ToStateKey(const ConstTuple& versionKey, uint8_t space)
{
    return Tuple::Make(space, versionKey.Get(2), versionKey.Get(1), versionKey.Get(3));
}

Tuple KeySpaceVersion::ToSnapshotKey(uint32_t snapshotId, const ConstTuple& versionKey, uint8_t space)
{
    return Tuple::Make(KeySpaceId::Snapshot, snapshotId, versionKey.Get(2), versionKey.Get(1), versionKey.Get(3),
                       space);
}

Tuple KeySpaceVersion::ToRecordKey(const ConstTuple& versionKey, uint8_t space)
{
    if (versionKey.ElementCount() > 4)
    {
        const uint32_t snapshot = static_cast<uint32_t>(versionKey.Get(4).GetScalar());
        if (snapshot != NO_SNAPSHOT_ID)
            return ToSnapshotKey(snapshot, versionKey, space);
    }
    return ToStateKey(versionKey, space);
}

bool KeySpaceVersion::LessThan(const ConstTuple& a, const ConstTuple& b)
{
    const Version va = a.Get(1).AsVersion();
    const Version vb = b.Get(1).AsVersion();
    if (va != vb)
        return va < vb;
    return a.Get(2).AsTuple().Compare(b.Get(2).AsTuple(), true) < 0;
}

KeyRange KeySpaceVersion::MakeNodeRange(NodeId node, uint64_t from, uint64_t to)
{
    return KeyRange(Tuple::Make(KeySpaceId::Version, Version(node, from), MIN),
                    Tuple::Make(KeySpaceId::Version, Version(node, to), MAX));
}

KeyRange KeySpaceVersion::MakeWholeRange()
{
    return KeyRange(Tuple::Make(KeySpaceId::Version, MIN), Tuple::Make(KeySpaceId::Version, MAX));
}

Tuple KeySpace::ToVersionKey(const ConstTuple& key)
{
    if (GetSpace(key) == KeySpaceId::Snapshot)
        return KeySpaceVersion::Create(key.Get(2).AsTuple(), key.Get(3).AsVersion(), key.Get(4).AsVersion(),
                                       static_cast<uint32_t>(key.Get(1).GetScalar()));
    return KeySpaceVersion::Create(key.Get(1).AsTuple(), key.Get(2).AsVersion(), key.Get(3).AsVersion());
}

Version KeySpace::GetRecordVersion(const ConstTuple& key)
{
    switch (GetSpace(key))
    {
    case KeySpaceId::Live:
    case KeySpaceId::Deleted:
        return key.Get(2).AsVersion();
    case KeySpaceId::Snapshot:
        return key.Get(3).AsVersion();
    case KeySpaceId::Version:
        return key.Get(1).AsVersion();
    default:
        return Version::Zero;
    }
}

ConstTuple KeySpace::GetInnerKey(const ConstTuple& key)
{
    const uint8_t space = GetSpace(key);
    return key.Get(space == KeySpaceId::Snapshot || space == KeySpaceId::Version ? 2 : 1).AsTuple();
}

uint8_t KeySpace::GetSpace(const ConstTuple& key)
{
    return static_cast<uint8_t>(key.Get(0).GetScalar());
}

Tuple KeySpaceMeta::GetSyncTimeKey()
{
    return Tuple::Make(KeySpaceId::Meta, uint8_t{1});
}

Tuple KeySpaceMeta::GetGcMarkerKey(uint64_t millis)
{
    return Tuple::Make(KeySpaceId::Meta, uint8_t{2}, millis);
}

KeyRange KeySpaceMeta::GetGcMarkerRange(uint64_t fromMillis, uint64_t toMillis)
{
    return KeyRange(GetGcMarkerKey(fromMillis), GetGcMarkerKey(toMillis));
}

Tuple KeySpaceMeta::GetRetentionTimeKey()
{
    return Tuple::Make(KeySpaceId::Meta, uint8_t{3});
}

Tuple KeySpaceMeta::GetFullSyncLimitKey(NodeId node)
{
    return Tuple::Make(KeySpaceId::Meta, uint8_t{4}, node.value);
}

Tuple KeySpaceMeta::GetAtomicCounterKey(const std::string& name)
{
    return Tuple::Make(KeySpaceId::Meta, uint8_t{6}, MemRange(name.data(), name.size()));
}

KeyRange KeySpaceMeta::GetAtomicCounterRange()
{
    return KeyRange(Tuple::Make(KeySpaceId::Meta, uint8_t{6}, MIN), Tuple::Make(KeySpaceId::Meta, uint8_t{6}, MAX));
}

std::string KeySpaceMeta::GetAtomicCounterName(const ConstTuple& key)
{
    if (key.ElementCount() < 3)
        VELOR_THROW(AssertionFailedException(), key.ToPrettyString());
    const MemRange name = key.Get(2).AsMemRange();
    return name.Size() ? std::string(name.Data(), name.Size()) : std::string();
}
} // namespace V3
