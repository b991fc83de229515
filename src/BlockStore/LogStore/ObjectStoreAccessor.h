#pragma once
// ObjectStoreAccessor: the object get and put face through which the layout helpers read and write cloud
// objects. The log store serves it by forwarding to its object store actor and booking the IO statistics.
//
// GetObject fills the caller's buffer from its start with the object's bytes from `offset` (at most the
// buffer's size) and returns the range filled; PutObject reads `data`, which the caller keeps alive until
// it returns. Failures are the object store's exceptions.

#include <cstdint>
#include <string>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

namespace BlockStore
{

class ObjectStoreAccessor
{
public:
    virtual ~ObjectStoreAccessor() = default;
    virtual MemRange GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer,
                               uint64_t offset, GetObjectOptions options) = 0;
    virtual void PutObject(const std::string& bucket, const std::string& key, MemRange data,
                           ObjectStoreRetryStrategy retryStrategy) = 0;
};

} // namespace BlockStore
