#pragma once
// BlockStore::LayoutReadHelper: which object and byte range hold each requested block of a file. Walks the
// descriptor tree from the root pointer to a data pointer, through the descriptor cache or a ranged read
// of the object's header and table, and falls back to the file's external base for blocks the tree does
// not hold. Stateless; runs on the log store actor.
//
// A descriptor fetch reads exactly descr.headerSize bytes from offset 0 and caches every descriptor of the
// object. A missing object, an index past its table or an unreadable table gives an empty descriptor,
// which the walk reports as BrokenLayoutException; a retriable object store failure (time-out, store not
// reachable) passes through as itself, so the caller can try again.
//
// Sizes taken from descriptors are checked before anything is sized from them: a descriptor pointer whose
// header size the format does not allow is refused without a read (logged, empty descriptor), and a data
// pointer larger than the largest stored block (ManagerContext::MaxStoredBlockSize) fails the walk with
// BrokenLayoutException "Block pointer size exceeds the largest stored block".

#include <cstdint>
#include <vector>

#include "BlockStore/Common/BlockVersion.h"
#include "BlockStore/Common/GetRequest.h"
#include "BlockStore/LogStore/Helpers/ManagerContext.h"
#include "Common/Buffers/Range.h"
#include "ObjectLayout/LayoutInfo.h"
#include "ObjectLayout/ObjectSerializer.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

namespace BlockStore
{

struct BlockLayout
{
    uint32_t blockId = 0;
    Uuid physId{};
    uint64_t offset = 0;
    uint64_t size = 0;
    Version version;
};

struct FileLayout
{
    std::vector<BlockLayout> blocks;
    ObjectLayout::BasePointer basePointer;
    uint64_t extFileSize = 0;
};

class LayoutReadHelper
{
public:
    static FileLayout AwaitRead(const GetRequest& request, Layout::ManagerContext* context);
    static std::vector<BlockLayout> ReadLayout(const ObjectLayout::Info& info, const GetRequest& request,
                                               Layout::ManagerContext* context);
    static BlockLayout ReadBlockLayout(const ObjectLayout::Info& info, uint32_t blockId, bool* end,
                                       Layout::ManagerContext* context, ObjectStoreRetryStrategy retryStrategy);
    static BlockLayout ReadBlockLayoutDescriptorRootPointer(const ObjectLayout::Pointer& root, uint32_t blockId,
                                                            bool* end, Layout::ManagerContext* context,
                                                            ObjectStoreRetryStrategy retryStrategy);
    static BlockLayout ReadBlockLayoutBasePointer(const ObjectLayout::BasePointer& base, uint64_t extFileSize,
                                                  uint32_t blockId, uint64_t blockSize, bool* end);
    // BrokenLayoutException when a data pointer's stored size exceeds the largest stored block.
    static void CheckDataPointer(const ObjectLayout::Pointer& pointer, uint32_t blockId,
                                 Layout::ManagerContext* context);

    static ObjectLayout::Descriptor GetDescriptor(const ObjectLayout::Pointer& pointer, Layout::ManagerContext* context,
                                                  ObjectStoreRetryStrategy retryStrategy);
    static ObjectLayout::Descriptor GetCachedDescriptorSafe(const ObjectLayout::Pointer& pointer,
                                                            Layout::ManagerContext* context);
    static ObjectLayout::Descriptor FetchDescriptorFromCloudSafe(const ObjectLayout::Pointer& pointer,
                                                                 Layout::ManagerContext* context,
                                                                 ObjectStoreRetryStrategy retryStrategy);
    static ObjectLayout::Descriptor DeserializeDescriptor(const ObjectLayout::Pointer& pointer, const MemRange& bytes,
                                                          Layout::ManagerContext* context);
    static void DeserializeDescriptors(const Uuid& physId, const MemRange& bytes,
                                       ObjectLayout::LayoutDescriptors* descriptors, Layout::ManagerContext* context);
    static ObjectLayout::LayoutDescriptors
    DeserializeDescriptors(const ObjectLayout::SerializationContext& context, const MemRange& bytes,
                           const ObjectLayout::ObjectSerializer::ObjectHeader& header);
    static ObjectLayout::ObjectSerializer::ObjectHeader ParseObjectHeader(const MemRange& bytes);
    static MemRange ReadPhysicalObjectHeader(const Uuid& physId, BasicMutableBuffer* buffer,
                                             Layout::ManagerContext* context, ObjectStoreRetryStrategy retryStrategy);
    static void FillCache(const Uuid& physId, const ObjectLayout::LayoutDescriptors& descriptors,
                          Layout::ManagerContext* context);
    static void AwaitGetBlockVersions(BlockVersionRequest* request, Layout::ManagerContext* context,
                                      ObjectStoreRetryStrategy retryStrategy);
};

} // namespace BlockStore
