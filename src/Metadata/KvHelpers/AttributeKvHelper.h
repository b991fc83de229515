#pragma once
// Attribute values of the node space (key (2, file, 10, string name, u32 visibility)):
//
//   form        V4..V10 (V10::AttributeKvHelper)   V11 and later (AttributeKvHelper)
//   plain       bytes value                         bytes value
//   encrypted   bytes IV, bytes cipher               u8 0, (bytes IV, bytes cipher)
//   data stream refused before V11                   u8 1, (FileId of the stream)
//
// The IV is 12 bytes (empty only with an empty cipher).

#include "Metadata/KvHelpers/NodeKvHelper.h"

class AttributeKvHelper : public NodeKvHelper::AttrBase
{
public:
    using AttrBase::MakeValue;
    using AttrBase::ParseValue;
    Tuple MakeValue(const std::string& iv, const MemRange& cipher) const override;
    Tuple MakeValue(const FileId& dataStream) const override;
    void ParseValue(const ConstTuple& value, FsEntryAttributeValue* out) const override;
};

namespace V10
{
class AttributeKvHelper : public NodeKvHelper::AttrBase
{
public:
    using AttrBase::MakeValue;
    using AttrBase::ParseValue;
    Tuple MakeValue(const std::string& iv, const MemRange& cipher) const override;
    // VolmarkVersionException "Datastreams are not supported in volmark versions < V11".
    Tuple MakeValue(const FileId& dataStream) const override;
    void ParseValue(const ConstTuple& value, FsEntryAttributeValue* out) const override;
};
} // namespace V10
