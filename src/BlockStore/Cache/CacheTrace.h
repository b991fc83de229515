#pragma once
// Trace points of the disk data cache: events of the "cache" tracer (the engine) and of the "cache.mapper"
// tracer (the page mapper). An event is named after the operation ("Cache::TrimCache",
// "CacheMapper::MapPages"); a page appears as its tuple form. Nothing is built while the tracer is off.

#include <string>

#include "BlockStore/Cache/PageDescriptor.h"
#include "Common/Buffers/Range.h"
#include "Common/Tuple/Tuple.h"
#include "DevSupport/EventTracer.h"

namespace BlockStore
{

inline bool TraceActive(const EventTracer* tracer)
{
    return tracer && tracer->IsActive();
}

template <class... Args> void TraceEvent(EventTracer* tracer, const char* name, const Args&... args)
{
    if (TraceActive(tracer))
        tracer->Trace(std::string(name), args...);
}

// (file id, snapshot id, page id, block id, stored bytes, checksum, version, pinned, modification time)
inline Tuple PageTuple(const PageDescriptor& page)
{
    return Tuple::Make(page.objectId.fileId.ToTupleElement(), page.objectId.snapshotId, page.pageId, page.blockId,
                       page.storedBytes, TupleElement(MemRange(page.checksum.data(), page.checksum.size())),
                       TupleElement(page.version), static_cast<uint8_t>(page.pinned ? 1 : 0), page.modTime);
}

} // namespace BlockStore
