#pragma once
// BlockStore::Layout::ManagerContext: what every layout helper receives for one operation of the log store.
// It lives on the stack of that operation; it owns only its copies of the two strings. The descriptor
// cache, the uncommitted layout, the accessor, the file layout manager and the statistics belong to the
// log store (or to the write operation) and outlive the context.
//
// LayoutStats are the first six counters of the log store's performance record; the helpers add to them.

#include <cstdint>
#include <optional>
#include <string>

#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/LogStore/Helpers/HealingStrategy.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Logger/Logger.h"
#include "Common/Utils/LruMap.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "ObjectLayout/Descriptor.h"

class FileLayoutManagerBase;

namespace BlockStore
{

class ObjectStoreAccessor;

namespace Layout
{

class UncommittedLayout;

struct LayoutStats
{
    uint64_t totalLayoutReads = 0;
    uint64_t totalLayoutBytesRead = 0;
    uint64_t totalLayoutWrites = 0;
    uint64_t totalLayoutBytesWritten = 0;
    uint64_t totalLayoutHits = 0;
    uint64_t totalLayoutMisses = 0;
};

using DescriptorCache = LruMap<ObjectLayout::DescriptorId, ObjectLayout::Descriptor>;

// Entries of the log store's descriptor cache.
constexpr uint64_t DESCRIPTOR_CACHE_CAPACITY = 10000;

struct ManagerContext
{
    ManagerContext(VolmarkVersion volmarkVersion, uint64_t contextId, std::string bucketName, std::string objectPrefix,
                   const Logger* logger, DescriptorCache* descriptorCache, UncommittedLayout* uncommittedLayout,
                   ObjectStoreAccessor* objectStore, FileLayoutManagerBase* layoutManager, NodeId nodeId,
                   LayoutStats* layoutStats, uint64_t blockSize,
                   std::optional<HealingStrategy> healingStrategy = std::nullopt)
        : volmarkVersion(volmarkVersion), contextId(contextId), bucketName(std::move(bucketName)),
          objectPrefix(std::move(objectPrefix)), logger(logger), descriptorCache(descriptorCache),
          uncommittedLayout(uncommittedLayout), objectStore(objectStore), layoutManager(layoutManager), nodeId(nodeId),
          layoutStats(layoutStats), blockSize(blockSize), healingStrategy(std::move(healingStrategy))
    {
    }

    VolmarkVersion volmarkVersion;
    // Numbers the contexts of one log store from 1; printed as "opId=".
    uint64_t contextId;
    std::string bucketName;
    std::string objectPrefix;
    const Logger* logger;
    DescriptorCache* descriptorCache;
    // The layout of the write operation served; null for reads.
    UncommittedLayout* uncommittedLayout;
    ObjectStoreAccessor* objectStore;
    FileLayoutManagerBase* layoutManager;
    NodeId nodeId;
    LayoutStats* layoutStats;
    // Data bytes of one block.
    uint64_t blockSize;

    // The largest block an object of this layout holds (aux area and data, as the block chain stores it);
    // 0 when the block size is not known.
    uint64_t MaxStoredBlockSize() const { return blockSize == 0 ? 0 : BlockBufferAllocator::AUX_SIZE + blockSize; }

    // Set when objects of an older layout are healed as they are met.
    std::optional<HealingStrategy> healingStrategy;
};

} // namespace Layout
} // namespace BlockStore
