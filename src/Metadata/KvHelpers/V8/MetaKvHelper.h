#pragma once
// Global file metadata values of formats without external files (up to V8):
//
//   V8::MetaKvHelper (V7, V8)   0 any (root pointer slot)   1 file metadata tuple
//   V6::MetaKvHelper (to V6)    0 any (root pointer slot)   1 u64 size   2 u64 creationTime   3 u64 updateTime
//
// V8::MetaKvHelperCommon answers the external metadata operations for both: no base pointer, and
// "Base root pointer is not supported in volmark versions < V9" for a writer.

#include "Metadata/KvHelpers/NodeKvHelper.h"

namespace V8
{
class MetaKvHelperCommon : public NodeKvHelper::MetaBase
{
public:
    Tuple MakeExternalMetadataValue(const ObjectLayout::BasePointer& pointer,
                                    const ExternalFileMetadata& metadata) const override;
    uint8_t ParseBasePointerTypeValue(const ConstTuple& value) const override;
    ObjectLayout::BasePointer ParseBasePointerValue(const ConstTuple& value) const override;
    ExternalFileMetadata ParseExternalMetaValue(const ConstTuple& value) const override;
    ObjectLayout::Info ParseLayoutInfoValue(const ConstTuple& value) const override;
    KeyValue ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue& record) const override;
};

class MetaKvHelper : public MetaKvHelperCommon
{
public:
    Tuple MakeMetaValue(const FileMetadata& metadata) const override;
    FileMetadata ParseMetaValue(const ConstTuple& value) const override;
    void SetMetaValue(Tuple* value, const FileMetadata& metadata) const override;
};
} // namespace V8
