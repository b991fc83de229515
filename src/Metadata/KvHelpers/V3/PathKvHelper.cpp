#include "Metadata/KvHelpers/V3/PathKvHelper.h"

#include "Common/Logger/Logger.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "Metadata/KvHelpers/KvReader.h"

namespace V3
{
namespace
{
constexpr auto F = Tuple::Fixed;

Logger& PathLogger()
{
    static Logger logger("V3::PathKvHelper");
    return logger;
}

void SetBytes(BasicMutableBuffer* out, const MemRange& bytes)
{
    if (out == nullptr)
        return;
    if (out->Size() != bytes.Size())
        out->Resize(bytes.Size());
    if (bytes.Size())
        out->Copy(bytes, 0);
}

MemRange Iv(const KvReader& reader, size_t index)
{
    return reader.BytesOfSize(index, PathKvHelper::IvSize);
}

std::string Text(const MemRange& bytes)
{
    return bytes.Size() ? std::string(bytes.Data(), bytes.Size()) : std::string();
}

void RequireSpace(const KvReader& reader, uint8_t subSpace)
{
    if (reader.U8(0) != PathKvHelper::KeySpace)
        reader.Fail("key[0] != 3");
    if (reader.U8(1) != subSpace)
        reader.Fail("key[1] != " + std::to_string(subSpace));
}

Tuple Prefix(uint8_t subSpace)
{
    return Tuple::Make<F>(PathKvHelper::KeySpace, subSpace);
}

bool IsSubSpace(const ConstTuple& key, uint8_t subSpace)
{
    uint8_t value = 0;
    return KvShape::IsU8(key, 0, PathKvHelper::KeySpace) && KvShape::ReadU8(key, 1, &value) && value == subSpace;
}

// The shared-to list of element 4: a sub-tuple of UUIDs, or Empty for a list that was set empty.
void ReadSharedTo(const KvReader& reader, std::vector<Uuid>* sharedTo)
{
    if (reader.Count() < 5 || reader.IsEmptyAt(4))
        return;
    KvReader ids(reader.Sub(4), reader.Label());
    for (size_t i = 0; i < ids.Count(); ++i)
        sharedTo->push_back(ids.UuidAt(i));
}
} // namespace

Tuple PathKvHelper::MakeFwdKey(const FileId& parentId, const MemRange& hmac)
{
    return Tuple::Make<F>(KeySpace, FwdSubSpace, parentId, hmac);
}

void PathKvHelper::ParseFwdKey(const ConstTuple& key, FileId* parentId, BasicMutableBuffer* hmac)
{
    KvReader reader(key, "ParseFwdKey (encrypted)");
    reader.RequireCount(4, "key.ElementCount() != 4");
    RequireSpace(reader, FwdSubSpace);
    const FileId parent = reader.Id(2);
    const MemRange bytes = reader.Bytes(3);
    if (parentId)
        *parentId = parent;
    SetBytes(hmac, bytes);
}

Tuple PathKvHelper::MakeFwdValue(const MemRange& iv, const MemRange& encryptedName, const FileId& childId,
                                 FsEntry::Type type)
{
    return Tuple::Make<F>(iv, encryptedName, childId, static_cast<uint8_t>(type));
}

void PathKvHelper::ParseFwdValue(const ConstTuple& value, std::string* iv, BasicMutableBuffer* encryptedName,
                                 FileId* childId, FsEntry::Type* type)
{
    KvReader reader(value, "ParseFwdValueEncrypted");
    reader.RequireCount(4, "value.ElementCount() != 4");
    const MemRange ivBytes = Iv(reader, 0);
    const MemRange name = reader.Bytes(1);
    const FileId child = reader.Id(2);
    const uint8_t kind = reader.U8(3);
    if (iv)
        *iv = Text(ivBytes);
    SetBytes(encryptedName, name);
    if (childId)
        *childId = child;
    if (type)
        *type = static_cast<FsEntry::Type>(kind);
}

void PathKvHelper::ParseFwdValueEncrypted(const ConstTuple& value, FileId* childId)
{
    KvReader reader(value, "ParseFwdValueEncrypted");
    reader.RequireCount(4, "value.ElementCount() != 4");
    *childId = reader.Id(2);
}

Tuple PathKvHelper::MakeBwdKey(const FileId& fileId)
{
    return Tuple::Make<F>(KeySpace, BwdSubSpace, fileId);
}

void PathKvHelper::ParseBwdKey(const ConstTuple& key, FileId* fileId)
{
    KvReader reader(key, "ParseBwdKey");
    reader.RequireCount(3, "key.ElementCount() != 3");
    RequireSpace(reader, BwdSubSpace);
    *fileId = reader.Id(2);
}

Tuple PathKvHelper::MakeBwdValue(const FileId& parentId, const MemRange& iv, const MemRange& encryptedName,
                                 const MemRange& encryptedEntryKey, const std::vector<Uuid>& sharedTo)
{
    Tuple value = encryptedEntryKey.Size() ? Tuple::Make<F>(parentId, iv, encryptedName, encryptedEntryKey)
                                           : Tuple::Make<F>(parentId, iv, encryptedName);
    SetSharedTo(sharedTo, &value);
    return value;
}

void PathKvHelper::ParseBwdValue(const ConstTuple& value, FileId* parentId, std::string* iv,
                                 BasicMutableBuffer* encryptedName, BasicMutableBuffer* encryptedEntryKey,
                                 std::vector<Uuid>* sharedTo)
{
    KvReader reader(value, "ParseBwdValue (encrypted)");
    reader.RequireAtLeast(3, "value.ElementCount() < 3");
    if (reader.Count() > 5)
        reader.Fail("value.ElementCount() > 5");
    const FileId parent = reader.Id(0);
    const MemRange ivBytes = Iv(reader, 1);
    const MemRange name = reader.Bytes(2);
    const MemRange entryKey = reader.Count() > 3 && !reader.IsEmptyAt(3) ? reader.Bytes(3) : MemRange();
    std::vector<Uuid> ids;
    ReadSharedTo(reader, &ids);
    if (parentId)
        *parentId = parent;
    if (iv)
        *iv = Text(ivBytes);
    SetBytes(encryptedName, name);
    SetBytes(encryptedEntryKey, entryKey);
    if (sharedTo)
        *sharedTo = std::move(ids);
}

void PathKvHelper::SetSharedTo(const std::vector<Uuid>& sharedTo, Tuple* value)
{
    if (sharedTo.empty() && value->ElementCount() < 5)
        return;
    if (sharedTo.empty())
        value->Set(4, TupleElementEmpty);
    else
        value->Set(4, Tuple::MakeFromContainer<F>(sharedTo));
}

void PathKvHelper::GetSharedTo(const ConstTuple& value, std::vector<Uuid>* sharedTo)
{
    if (sharedTo == nullptr)
        return;
    KvReader reader(value, "GetSharedTo");
    std::vector<Uuid> ids;
    ReadSharedTo(reader, &ids);
    *sharedTo = std::move(ids);
}

Tuple PathKvHelper::BwdSetSharedTo(const ConstTuple& value, const std::vector<Uuid>& sharedTo)
{
    KvReader reader(value, "BwdSetSharedTo (encrypted)");
    if (DEBUG_CONDITION(DebugConditionNames::SimulateMissingCryptoKey))
    {
        LOG_WARNING(PathLogger(), "Intentionally dropping crypto key!");
        reader.RequireAtLeast(3, "value.ElementCount() < 3");
        Tuple first(value);
        first.Resize(3);
        return first;
    }
    reader.RequireAtLeast(4, "value.ElementCount() < 4");
    Tuple copy(value);
    SetSharedTo(sharedTo, &copy);
    return copy;
}

void PathKvHelper::BwdGetSharedTo(const ConstTuple& value, std::vector<Uuid>* sharedTo)
{
    KvReader reader(value, "BwdGetSharedTo (encrypted)");
    reader.RequireAtLeast(3, "value.ElementCount() < 3");
    if (sharedTo == nullptr)
        return;
    std::vector<Uuid> ids;
    ReadSharedTo(reader, &ids);
    *sharedTo = std::move(ids);
}

Tuple PathKvHelper::MakeLinkKey(const OptionalParentId&, const FileId& fileId)
{
    return Tuple::Make<F>(KeySpace, LinkSubSpace, fileId);
}

void PathKvHelper::ParseLinkKey(const ConstTuple& key, OptionalParentId*, FileId* fileId)
{
    KvReader reader(key, "ParseLinkKey");
    reader.RequireCount(3, "key.ElementCount() != 3");
    RequireSpace(reader, LinkSubSpace);
    *fileId = reader.Id(2);
}

Tuple PathKvHelper::MakeLinkValue(const MemRange& iv, const MemRange& encryptedTarget)
{
    return Tuple::Make<F>(iv, encryptedTarget);
}

void PathKvHelper::ParseLinkValue(const ConstTuple& value, std::string* iv, BasicMutableBuffer* encryptedTarget)
{
    KvReader reader(value, "ParseLinkValue (encrypted)");
    reader.RequireCount(2, "value.ElementCount() != 2");
    const MemRange ivBytes = Iv(reader, 0);
    const MemRange target = reader.Bytes(1);
    if (iv)
        *iv = Text(ivBytes);
    SetBytes(encryptedTarget, target);
}

TupleRange PathKvHelper::GetPathKeyRange()
{
    return TupleRange::MakeEntireRange(Tuple::Make<F>(KeySpace));
}

TupleRange PathKvHelper::GetFwdKeyRange()
{
    return TupleRange::MakeEntireRange(Prefix(FwdSubSpace));
}

TupleRange PathKvHelper::GetBwdKeyRange()
{
    return TupleRange::MakeEntireRange(Prefix(BwdSubSpace));
}

TupleRange PathKvHelper::GetFwdKeyRange(const FileId& parentId)
{
    return TupleRange::MakeEntireRange(Tuple::Make<F>(KeySpace, FwdSubSpace, parentId));
}

TupleRange PathKvHelper::GetFwdKeyRange(const FileId& parentId, const MemRange& hmac)
{
    return TupleRange::MakeSingleton(MakeFwdKey(parentId, hmac));
}

FileId PathKvHelper::GetParentIdFromFwdKey(const ConstTuple& key)
{
    FileId parent;
    ParseFwdKey(key, &parent, nullptr);
    return parent;
}

FileId PathKvHelper::GetParentIdFromBwdValue(const ConstTuple& value)
{
    KvReader reader(value, "ParseBwdValue (encrypted)");
    reader.RequireAtLeast(3, "value.ElementCount() < 3");
    return reader.Id(0);
}

bool PathKvHelper::IsPathKey(const ConstTuple& key)
{
    return KvShape::IsU8(key, 0, KeySpace);
}

bool PathKvHelper::IsFwdKey(const ConstTuple& key)
{
    return IsSubSpace(key, FwdSubSpace);
}

bool PathKvHelper::IsBwdKey(const ConstTuple& key)
{
    return IsSubSpace(key, BwdSubSpace);
}

uint8_t PathKvHelper::GetSubSpace(const ConstTuple& key)
{
    uint8_t value = 0;
    if (!KvShape::ReadU8(key, 1, &value))
        KvReader::Fail("V3::PathKvHelper::GetSubSpace", "key[1] is not a u8");
    return value;
}

std::function<bool(const ConstTuple& key)> PathKvHelper::GetConflictResolutionFilter()
{
    const TupleRange range = GetPathKeyRange();
    return [begin = Tuple(range.Begin()), end = Tuple(range.End())](const ConstTuple& key)
    {
        if (!IsPathKey(key))
            return false;
        // A key test answers false for what cannot be compared (a malformed key) rather than throw.
        try
        {
            return key.Compare(begin, true) >= 0 && key.Compare(end, true) <= 0;
        }
        catch (const std::exception&)
        {
            return false;
        }
    };
}
} // namespace V3
