// NodeKvHelper::CreateHelper: which codec generation serves which volmark format.

#include "Metadata/KvHelpers/AttributeKvHelper.h"
#include "Metadata/KvHelpers/BasePointerKvHelper.h"
#include "Metadata/KvHelpers/FwdKvHelper.h"
#include "Metadata/KvHelpers/MetaKvHelper.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "Metadata/KvHelpers/V10/FwdKvHelper.h"
#include "Metadata/KvHelpers/V10/MetaKvHelper.h"
#include "Metadata/KvHelpers/V4/FwdKvHelper.h"
#include "Metadata/KvHelpers/V6/MetaKvHelper.h"
#include "Metadata/KvHelpers/V8/MetaKvHelper.h"

std::unique_ptr<NodeKvHelper> NodeKvHelper::CreateHelper(VolmarkVersion version)
{
    std::unique_ptr<AttrBase> attr;
    std::unique_ptr<BasePointerBase> basePointer;
    if (version <= VolmarkV10)
    {
        attr = std::make_unique<V10::AttributeKvHelper>();
        basePointer = std::make_unique<V10::BasePointerKvHelper>();
    }
    else
    {
        attr = std::make_unique<AttributeKvHelper>();
        basePointer = std::make_unique<BasePointerKvHelper>();
    }

    std::unique_ptr<MetaBase> meta;
    if (version <= VolmarkV6)
        meta = std::make_unique<V6::MetaKvHelper>();
    else if (version <= VolmarkV8)
        meta = std::make_unique<V8::MetaKvHelper>();
    else if (version <= VolmarkV10)
        meta = std::make_unique<V10::MetaKvHelper>();
    else
        meta = std::make_unique<MetaKvHelper>();

    auto metaRef = std::make_unique<MetaRefKvHelper>();

    std::unique_ptr<RangeKvHelperBase> range;
    if (version <= VolmarkV10)
        range = std::make_unique<V10::RangeKvHelper>(attr.get(), meta.get());
    else
        range = std::make_unique<RangeKvHelper>(attr.get(), meta.get(), metaRef.get());

    std::unique_ptr<BwdBase> bwd;
    std::unique_ptr<FwdBase> fwd;
    if (version <= VolmarkV4)
    {
        bwd = std::make_unique<V4::BwdKvHelper>();
        fwd = std::make_unique<V4::FwdKvHelper>();
    }
    else if (version <= VolmarkV10)
    {
        bwd = std::make_unique<V10::BwdKvHelper>();
        fwd = std::make_unique<V10::FwdKvHelper>();
    }
    else
    {
        bwd = std::make_unique<BwdKvHelper>();
        fwd = std::make_unique<FwdKvHelper>();
    }

    return std::make_unique<NodeKvHelper>(std::move(attr), std::move(basePointer), std::move(meta), std::move(bwd),
                                          std::move(fwd), std::move(metaRef), std::move(range));
}
