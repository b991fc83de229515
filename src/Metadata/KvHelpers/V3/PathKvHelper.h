#pragma once
// V3::PathKvHelper: the path records of format V3 volmarks (key space 3), in the fixed tuple encoding.
// Static builders and parsers only; no cryptography (V3::PathKvHelperWrapper adds it).
//
//   sub  record    key                                      value
//   ---  --------  ---------------------------------------  ------------------------------------------------
//   1    forward   (3, 1, FileId parent, bytes name HMAC)   (bytes IV, bytes name, FileId child, u8 type)
//   2    backward  (3, 2, FileId entry)                     (FileId parent, bytes IV, bytes name
//                                                            [, bytes entry key | Empty [, (uuid...) | Empty]])
//   3    link      (3, 3, FileId link)                      (bytes IV, bytes target)
//
// IVs are the 12 bytes the encryption used; the name and entry key of one backward value share its IV. A
// backward value has 3 to 5 elements: element 3 only when the encrypted entry key is not empty, element 4
// only once a shared-to list was set (then a missing element 3 is Empty). The link key holds no parent,
// although its make and parse take one.
//
// Parsers check the element counts, kinds and the IV length before writing any output, and throw
// KeyValueParseException ("Error parsing expected key or value structure.") with the operation and the
// failed check. The Is... tests answer false for keys of other shapes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FsEntry.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleRange.h"

namespace V3
{
class PathKvHelper
{
public:
    static constexpr uint8_t KeySpace = 3;
    static constexpr uint8_t FwdSubSpace = 1;
    static constexpr uint8_t BwdSubSpace = 2;
    static constexpr uint8_t LinkSubSpace = 3;
    static constexpr size_t IvSize = 12;

    static Tuple MakeFwdKey(const FileId& parentId, const MemRange& hmac);
    // Out pointers may be null.
    static void ParseFwdKey(const ConstTuple& key, FileId* parentId, BasicMutableBuffer* hmac);

    static Tuple MakeFwdValue(const MemRange& iv, const MemRange& encryptedName, const FileId& childId,
                              FsEntry::Type type);
    static void ParseFwdValue(const ConstTuple& value, std::string* iv, BasicMutableBuffer* encryptedName,
                              FileId* childId, FsEntry::Type* type);
    static void ParseFwdValueEncrypted(const ConstTuple& value, FileId* childId);

    static Tuple MakeBwdKey(const FileId& fileId);
    static void ParseBwdKey(const ConstTuple& key, FileId* fileId);

    static Tuple MakeBwdValue(const FileId& parentId, const MemRange& iv, const MemRange& encryptedName,
                              const MemRange& encryptedEntryKey, const std::vector<Uuid>& sharedTo);
    // An absent or Empty element 3 leaves `encryptedEntryKey` empty.
    static void ParseBwdValue(const ConstTuple& value, FileId* parentId, std::string* iv,
                              BasicMutableBuffer* encryptedName, BasicMutableBuffer* encryptedEntryKey,
                              std::vector<Uuid>* sharedTo);

    // Replaces element 4 (a sub-tuple of the ids, or Empty for an empty list), filling missing elements
    // before it with Empty; an empty list leaves a value of fewer than 5 elements as it is.
    static void SetSharedTo(const std::vector<Uuid>& sharedTo, Tuple* value);
    // Clears the list, then reads element 4 (nothing for a shorter value or an Empty element).
    static void GetSharedTo(const ConstTuple& value, std::vector<Uuid>* sharedTo);
    // A copy of a backward value of at least 4 elements with the list replaced. With the debug condition
    // "SimulateMissingCryptoKey" set, the first three elements only: a record whose key is missing.
    static Tuple BwdSetSharedTo(const ConstTuple& value, const std::vector<Uuid>& sharedTo);
    static void BwdGetSharedTo(const ConstTuple& value, std::vector<Uuid>* sharedTo);

    static Tuple MakeLinkKey(const OptionalParentId& parentId, const FileId& fileId);
    // `parentId` is not written: the key holds none.
    static void ParseLinkKey(const ConstTuple& key, OptionalParentId* parentId, FileId* fileId);
    static Tuple MakeLinkValue(const MemRange& iv, const MemRange& encryptedTarget);
    static void ParseLinkValue(const ConstTuple& value, std::string* iv, BasicMutableBuffer* encryptedTarget);

    static TupleRange GetPathKeyRange();
    static TupleRange GetFwdKeyRange();
    static TupleRange GetBwdKeyRange();
    static TupleRange GetFwdKeyRange(const FileId& parentId);
    static TupleRange GetFwdKeyRange(const FileId& parentId, const MemRange& hmac);

    static FileId GetParentIdFromFwdKey(const ConstTuple& key);
    static FileId GetParentIdFromBwdValue(const ConstTuple& value);

    static bool IsPathKey(const ConstTuple& key);
    static bool IsFwdKey(const ConstTuple& key);
    static bool IsBwdKey(const ConstTuple& key);
    // Element 1 as a u8 (KeyValueParseException for a key without one).
    static uint8_t GetSubSpace(const ConstTuple& key);
    // Accepts the keys inside GetPathKeyRange(), both ends included.
    static std::function<bool(const ConstTuple& key)> GetConflictResolutionFilter();
};
} // namespace V3
