#pragma once
// BlockStore::CacheLockManager and BlockStore::AwaitableBlockRangeGuard: the disk cache's block range
// locks (a front-end and a back-end manager per open cache), a range guard that logs at debug level on the
// process-wide logger:
//   "[" manager "][" guard "] LOCKED block range id=" id ", range=(" first ", " end ")"   once held
//   "[" guard "] UNLOCKING block range"                                                 before unlocking
// Addresses print as pointers. Destruction never throws.

#include "BlockStore/Common/GetRequest.h"
#include "BlockStore/Common/RangeLock.h"

namespace BlockStore
{

using CacheLockManager = RangeLockManager<unsigned int>;

class AwaitableBlockRangeGuard
{
public:
    AwaitableBlockRangeGuard(CacheLockManager* manager, const ExtendedObjectId& id, const BlockInterval& range);
    AwaitableBlockRangeGuard(const AwaitableBlockRangeGuard&) = delete;
    AwaitableBlockRangeGuard& operator=(const AwaitableBlockRangeGuard&) = delete;
    ~AwaitableBlockRangeGuard();

private:
    AwaitableRangeGuard<unsigned int> m_guard;
};

} // namespace BlockStore
