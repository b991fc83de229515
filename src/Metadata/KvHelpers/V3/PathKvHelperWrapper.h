#pragma once
// V3::PathKvHelperWrapper: the path records of format V3 volmarks with their cryptography, over the
// volmark's crypto context (borrowed; it outlives the wrapper). Layouts in V3/PathKvHelper.h.
//
//   forward key    (3, 1, parent, HMAC of the name under the parent's forward key)
//   forward value  the name encrypted under the parent's forward key with a fresh IV, stored beside it
//   backward value the name and the entry key, both under the parent's forward key with one fresh IV
//   link value     the target under the link entry's own key with a fresh IV
//
// A forward pair whose decrypted name does not give back its key's HMAC throws CryptoException "HMAC
// mismatch."; the crypto context's failures (a missing or empty key) pass through. Nothing here logs a key,
// a name or a target.
//
// No locks: called, like the crypto context, from the volmark's file system actor only.

#include <functional>
#include <string>
#include <vector>

#include "Metadata/EntryKey.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/V3/PathKvHelper.h"

namespace V3
{
class PathKvHelperWrapper
{
public:
    explicit PathKvHelperWrapper(const FsCryptoContextBase* context) : m_context(context) {}

    Tuple MakeFwdKey(const FileId& parentId, const std::string& name) const;
    Tuple MakeFwdValue(const FileId& parentId, const std::string& name, const EntryKey& entry) const;
    void ParseFwdValue(const ConstTuple& value, FileId* childId) const;
    // Clears the shared flag; with an empty value only the parent id is known and nothing else is written.
    // The forward pair carries no entry key: entry->key is left as it was.
    void ParseFwdKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parentId, std::string* name,
                          EntryKey* entry) const;

    Tuple MakeBwdKey(const FileId& fileId) const { return PathKvHelper::MakeBwdKey(fileId); }
    Tuple MakeBwdValue(const EntryKey& entry, const FileId& parentId, const std::string& name,
                       const std::vector<Uuid>& sharedTo) const;
    void ParseBwdKey(const ConstTuple& key, FileId* fileId) const { PathKvHelper::ParseBwdKey(key, fileId); }
    // The entry's key is written only when the record holds one; type and link id are not set.
    void ParseBwdKeyValue(const ConstTuple& key, const ConstTuple& value, EntryKey* entry, FileId* parentId,
                          std::string* name, std::vector<Uuid>* sharedTo) const;
    static FileId GetParentIdFromBwdValue(const ConstTuple& value)
    {
        return PathKvHelper::GetParentIdFromBwdValue(value);
    }
    Tuple BwdSetSharedTo(const ConstTuple& value, const std::vector<Uuid>& sharedTo) const
    {
        return PathKvHelper::BwdSetSharedTo(value, sharedTo);
    }
    void BwdGetSharedTo(const ConstTuple& value, std::vector<Uuid>* sharedTo) const
    {
        PathKvHelper::BwdGetSharedTo(value, sharedTo);
    }

    Tuple MakeLinkKey(const FileId& fileId, const OptionalParentId& parentId) const
    {
        return PathKvHelper::MakeLinkKey(parentId, fileId);
    }
    Tuple MakeLinkValue(const EntryKey& entry, const std::string& target) const;
    // The entry's key becomes the link's forward key; `parentId` is not written.
    void ParseLinkKeyValue(const ConstTuple& key, const ConstTuple& value, EntryKey* entry, OptionalParentId* parentId,
                           std::string* target) const;

    TupleRange GetFwdKeyRange(const FileId& parentId) const { return PathKvHelper::GetFwdKeyRange(parentId); }
    TupleRange GetFwdKeyRange(const FileId& parentId, const std::string& name) const;
    std::function<bool(const ConstTuple& key)> GetConflictResolutionFilter() const
    {
        return PathKvHelper::GetConflictResolutionFilter();
    }
    bool IsFwdKey(const ConstTuple& key) const { return PathKvHelper::IsFwdKey(key); }
    bool IsBwdKey(const ConstTuple& key) const { return PathKvHelper::IsBwdKey(key); }
    bool IsPathKey(const ConstTuple& key) const { return PathKvHelper::IsPathKey(key); }
    uint8_t GetSubSpace(const ConstTuple& key) const { return PathKvHelper::GetSubSpace(key); }

private:
    const FsCryptoContextBase* m_context;
};
} // namespace V3
