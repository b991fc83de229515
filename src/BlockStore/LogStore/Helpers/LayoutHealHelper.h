#pragma once
// BlockStore::LayoutHealHelper: healing of objects written in ObjectLayoutV2 by VolmarkV7 volmarks, met by
// a descriptor fetch of a later format that cannot parse them.
//
//   TryHeal     cache first; prepare; heal; the cache again (a V3 object only fills it)
//   prepare     header and table with the V7 widths, then the data region: only the bytes the object's own
//               data pointers name (pointers into other objects do not size it); a short read or a
//               pointer below the data offset makes healing not applicable, and so do sizes the layout
//               does not allow, refused before anything is sized from them: a header size outside the
//               format's bounds, own data larger than the largest stored block (one block per object)
//   heal        check the table, write header (layout 3), the same table and the same data back under the
//               same key, fill the cache
//
// Never throws for a healing problem: failures come back as HealResult texts. Stateless; runs on the log
// store actor inside a descriptor fetch.

#include "BlockStore/LogStore/Helpers/HealingStrategy.h"
#include "BlockStore/LogStore/Helpers/ManagerContext.h"
#include "Common/Buffers/Range.h"

namespace BlockStore
{

class LayoutHealHelper
{
public:
    static HealResult TryHeal(const ObjectLayout::Pointer& pointer, const HealingStrategy& strategy,
                              Layout::ManagerContext* context, ObjectStoreRetryStrategy retryStrategy);
    static HealingData PrepareV2ToV3Upgrade(const ObjectLayout::Pointer& pointer, Layout::ManagerContext* context,
                                            ObjectStoreRetryStrategy retryStrategy);
    static HealResult UpgradeV2ToV3(const ObjectLayout::Pointer& pointer, HealingData& data,
                                    Layout::ManagerContext* context, ObjectStoreRetryStrategy retryStrategy);
    static HealResult ValidateHealedObject(const ObjectLayout::Pointer& pointer,
                                           const ObjectLayout::LayoutDescriptors& descriptors,
                                           Layout::ManagerContext* context);
    static bool WriteHealedObjectToCloud(const Uuid& physId, const ObjectLayout::LayoutDescriptors& descriptors,
                                         const MemRange& data, Layout::ManagerContext* context);
    // The bytes after the data offset that the object's own data pointers name.
    // BrokenLayoutException "Object data exceeds the largest stored block" naming the object.
    static void CheckOwnDataSize(const Uuid& physId, uint64_t dataSize, Layout::ManagerContext* context);
    static uint64_t CalculateOwnDataSize(const Uuid& physId, const ObjectLayout::LayoutDescriptors& descriptors,
                                         uint64_t dataOffset);
};

HealingStrategy CreateObjectLayoutV2ToV3Upgrader();

} // namespace BlockStore
