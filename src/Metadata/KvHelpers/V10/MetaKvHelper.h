#pragma once
// V10::MetaKvHelper: global file metadata values of formats V9 and V10. The layout of the newest codec,
// except that element 1 holds the whole base pointer of an external file with its size
// (V10::BasePointerHelper), or an empty element.

#include "Metadata/KvHelpers/NodeKvHelper.h"

namespace V10
{
class MetaKvHelper : public NodeKvHelper::MetaBase
{
public:
    Tuple MakeExternalMetadataValue(const ObjectLayout::BasePointer& pointer,
                                    const ExternalFileMetadata& metadata) const override;
    Tuple MakeMetaValue(const FileMetadata& metadata) const override;
    FileMetadata ParseMetaValue(const ConstTuple& value) const override;
    uint8_t ParseBasePointerTypeValue(const ConstTuple& value) const override;
    ObjectLayout::BasePointer ParseBasePointerValue(const ConstTuple& value) const override;
    ExternalFileMetadata ParseExternalMetaValue(const ConstTuple& value) const override;
    ObjectLayout::Info ParseLayoutInfoValue(const ConstTuple& value) const override;
    void SetMetaValue(Tuple* value, const FileMetadata& metadata) const override;
    // The data store to inode index record of a global record with a single-object base pointer; an
    // empty pair for any other record, a too short or a malformed one included.
    KeyValue ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue& record) const override;
};
} // namespace V10
