#pragma once
// BlockStore::HealingStrategy: how the log store repairs an object of an older layout version when a
// descriptor fetch cannot parse it. `prepare` reads what healing needs (not ready when it does not apply);
// `heal` rewrites the object in place and returns the descriptor asked for. The one strategy is the
// V2-to-V3 upgrade of volmarks created at VolmarkV7 (CreateObjectLayoutV2ToV3Upgrader).

#include <functional>
#include <string>

#include "Common/Buffers/MutableBuffer.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "ObjectLayout/Descriptor.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

namespace BlockStore
{
namespace Layout
{
struct ManagerContext;
}

struct HealingData
{
    bool ready = false;
    ObjectLayout::LayoutDescriptors descriptors;
    MutableBuffer data;

    static HealingData NotReady() { return HealingData(); }
};

struct HealResult
{
    bool success = false;
    std::string message;
    ObjectLayout::Descriptor descriptor;

    static HealResult Failure(std::string message) { return HealResult{false, std::move(message), {}}; }
    static HealResult Success(ObjectLayout::Descriptor descriptor)
    {
        return HealResult{true, {}, std::move(descriptor)};
    }
};

struct HealingStrategy
{
    VolmarkVersion version = VolmarkVersionUnknown;
    std::string name;
    std::function<HealingData(const ObjectLayout::Pointer&, Layout::ManagerContext*, ObjectStoreRetryStrategy)> prepare;
    std::function<HealResult(const ObjectLayout::Pointer&, Layout::ManagerContext*, HealingData&,
                             ObjectStoreRetryStrategy)>
        heal;
};

} // namespace BlockStore
