#pragma once
// V6::MetaKvHelper: global file metadata values of formats up to V6 (see V8/MetaKvHelper.h); no tiering
// data, which reads back as 0.

#include "Metadata/KvHelpers/V8/MetaKvHelper.h"

namespace V6
{
class MetaKvHelper : public V8::MetaKvHelperCommon
{
public:
    Tuple MakeMetaValue(const ::FileMetadata& metadata) const override;
    ::FileMetadata ParseMetaValue(const ConstTuple& value) const override;
    void SetMetaValue(Tuple* value, const ::FileMetadata& metadata) const override;
};
} // namespace V6
