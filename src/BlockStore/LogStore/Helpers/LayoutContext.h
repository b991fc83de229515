#pragma once
// The working state of one layout change (a write or a truncation) of one file.
//
//   Context          manager context, file id, the new object's id and buffer, the new root, the new
//                    object's descriptor table (a descriptor's position is its descr.index) and the
//                    garbage markers the change leaves behind
//   WriteContext     + the put request being written
//   TruncateContext  + the number of blocks the file keeps
//
// A context lives for one AwaitWrite or AwaitTruncate call and owns its lists.

#include <cstdint>
#include <set>

#include "BlockStore/Common/PutRequest.h"
#include "BlockStore/LogStore/Helpers/ManagerContext.h"
#include "Common/Buffers/MutableBuffer.h"
#include "ObjectLayout/Descriptor.h"

namespace BlockStore
{
namespace Layout
{

struct Context
{
    Context(ManagerContext* manager, const FileId& fileId, const Uuid& physId, MutableBuffer* buffer)
        : manager(manager), fileId(fileId), physId(physId), buffer(buffer)
    {
    }

    ManagerContext* manager;
    FileId fileId;
    Uuid physId;
    MutableBuffer* buffer;
    ObjectLayout::Pointer rootPointer;
    ObjectLayout::LayoutDescriptors descriptors;
    std::set<ObjectLayout::Pointer> garbageMarkers;
};

struct WriteContext : Context
{
    WriteContext(const Uuid& physId, PutRequest* request, MutableBuffer* buffer, ManagerContext* manager)
        : Context(manager, request ? request->fileId : FileId(), physId, buffer), request(request)
    {
    }

    PutRequest* request;
};

struct TruncateContext : Context
{
    TruncateContext(const Uuid& physId, const FileId& fileId, uint32_t blockCount, MutableBuffer* buffer,
                    ManagerContext* manager)
        : Context(manager, fileId, physId, buffer), blockCount(blockCount)
    {
    }

    uint32_t blockCount;
};

struct BlockInfo
{
    FileId fileId;
    uint32_t blockId = 0;
};

} // namespace Layout
} // namespace BlockStore
