#pragma once
// Base pointers of external files.
//
// BasePointerKvHelper: the base pointer record (2, file, 16) of formats V11 and later:
//   none           one empty element
//   single object  u8 1, bytes URL, bytes object key, bytes IV, string checksum, UUID data store key id
//   HTTP           u8 2, bytes URL
// (the URL, key and IV of stored single-object pointers may be string elements; both are accepted).
//
// V10::BasePointerKvHelper: formats V4..V10 have no such record (CheckKey false, empty key and index; the
// value operations throw NotImplementedException).
//
// V10::BasePointerHelper: the base pointer element that formats V9 and V10 keep in element 1 of the
// metadata value, with the file size:
//   single object  u8 1, URL, object key, IV, string checksum, u64 size, UUID data store key id
//   HTTP           u8 2, URL, u64 size
//
// Unknown types throw UnsupportedLayoutFeatureException "Unknown base pointer type: " and the type.

#include <optional>

#include "Metadata/KvHelpers/NodeKvHelper.h"

class BasePointerKvHelper : public NodeKvHelper::BasePointerBase
{
public:
    bool CheckKey(const ConstTuple& key) const override;
    Tuple MakeKey(const FileId& file) const override;
    ObjectLayout::BasePointer ParseValue(const ConstTuple& value) const override;
    Tuple MakeValue(const ObjectLayout::BasePointer& pointer) const override;
    KeyValue ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue& record) const override;
};

namespace V10
{
class BasePointerKvHelper : public NodeKvHelper::BasePointerBase
{
public:
    bool CheckKey(const ConstTuple&) const override { return false; }
    Tuple MakeKey(const FileId&) const override { return Tuple(); }
    ObjectLayout::BasePointer ParseValue(const ConstTuple& value) const override;
    Tuple MakeValue(const ObjectLayout::BasePointer& pointer) const override;
    KeyValue ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue&) const override { return KeyValue(); }
};

class BasePointerHelper
{
public:
    // Nothing for no base pointer.
    static std::optional<Tuple> Make(const ObjectLayout::BasePointer& pointer, uint64_t size);
    static ObjectLayout::BasePointer ParseBasePointer(const TupleElement& element);
    // 0 for an empty element or an empty sub-tuple.
    static uint8_t ParseType(const TupleElement& element);
    // 0 for an empty element, an empty sub-tuple or a type other than 1 and 2.
    static uint64_t ParseSize(const TupleElement& element);
};
} // namespace V10
