#pragma once
// MetaKvHelper: values of the global file metadata record (2, file, 20) of formats V11 and later.
//
//   0 root pointer sub-tuple, or empty element     (written by MakeRootPointerValue)
//   1 (u8 base pointer type, u64 size), or empty   (written by MakeExternalMetadataValue)
//   2 file metadata tuple                          (written by MakeMetaValue)
//
// Each writer makes a partial value that the store merges into the stored one (any element: keep the
// stored element; any-suffix: keep the rest), so the three writers never touch each other's parts. The base
// pointer itself has a record of its own (sub-space 16) in these formats.

#include "Metadata/KvHelpers/NodeKvHelper.h"

class MetaKvHelper : public NodeKvHelper::MetaBase
{
public:
    Tuple MakeExternalMetadataValue(const ObjectLayout::BasePointer& pointer,
                                    const ExternalFileMetadata& metadata) const override;
    Tuple MakeMetaValue(const FileMetadata& metadata) const override;
    FileMetadata ParseMetaValue(const ConstTuple& value) const override;
    uint8_t ParseBasePointerTypeValue(const ConstTuple& value) const override;
    ObjectLayout::BasePointer ParseBasePointerValue(const ConstTuple& value) const override;
    // (0, 0) when element 1 is absent, an empty element or an empty sub-tuple.
    ExternalFileMetadata ParseExternalMetaValue(const ConstTuple& value) const override;
    ObjectLayout::Info ParseLayoutInfoValue(const ConstTuple& value) const override;
    void SetMetaValue(Tuple* value, const FileMetadata& metadata) const override;
    KeyValue ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue& record) const override;
};
