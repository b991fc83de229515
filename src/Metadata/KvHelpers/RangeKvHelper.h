#pragma once
// The key ranges that group a file's records in the node space, and the test whether a key or a range
// touches file metadata:
//
//   codec                     metadata range                        layout range            metadata sub-spaces
//   RangeKvHelper (V11+)      (2,F,10,min) .. (2,F,25,max)           (2,F,16) .. (2,F,20)     10..25
//   V10::RangeKvHelper (..V10) (2,F,10,min) .. (2,F,20,max)          (2,F,20) only            10..20
//
// A range codec points into the facade that owns it and must not outlive it.

#include "Common/FileId/FileId.h"
#include "Common/Tuple/ConstTuple.h"
#include "KeyStore/Common/TupleRange.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

class MetaRefKvHelper;

class RangeKvHelperBase
{
public:
    virtual ~RangeKvHelperBase() = default;
    virtual TupleRange MetaKeyRange(const FileId& file) const = 0;
    virtual TupleRange MakeLayoutKeyRange(const FileId& file) const = 0;
    virtual bool IsInMetaKeyRange(const ConstTuple& key) const = 0;

    // The begin or the end key of the range is in a metadata sub-space.
    bool IsInMetaKeyRange(const TupleRange& range) const;
    // At least 3 elements, element 2 a u8 and low <= element 2 <= high; element 0 is not looked at. False
    // for any other shape, a malformed key included.
    static bool IsInMetaKeyRange(const ConstTuple& key, unsigned char low, unsigned char high);
};

class RangeKvHelper : public RangeKvHelperBase
{
public:
    RangeKvHelper(const NodeKvHelper::AttrBase* attr, const NodeKvHelper::MetaBase* meta,
                  const MetaRefKvHelper* metaRef)
        : m_attr(attr), m_meta(meta), m_metaRef(metaRef)
    {
    }
    using RangeKvHelperBase::IsInMetaKeyRange;
    TupleRange MetaKeyRange(const FileId& file) const override;
    TupleRange MakeLayoutKeyRange(const FileId& file) const override;
    bool IsInMetaKeyRange(const ConstTuple& key) const override;

private:
    const NodeKvHelper::AttrBase* m_attr;
    const NodeKvHelper::MetaBase* m_meta;
    const MetaRefKvHelper* m_metaRef;
};

namespace V10
{
class RangeKvHelper : public RangeKvHelperBase
{
public:
    RangeKvHelper(const NodeKvHelper::AttrBase* attr, const NodeKvHelper::MetaBase* meta) : m_attr(attr), m_meta(meta)
    {
    }
    using RangeKvHelperBase::IsInMetaKeyRange;
    TupleRange MetaKeyRange(const FileId& file) const override;
    TupleRange MakeLayoutKeyRange(const FileId& file) const override;
    bool IsInMetaKeyRange(const ConstTuple& key) const override;

private:
    const NodeKvHelper::AttrBase* m_attr;
    const NodeKvHelper::MetaBase* m_meta;
};
} // namespace V10
