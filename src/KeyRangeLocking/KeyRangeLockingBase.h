#pragma once
// The hub's key-range locking service as its clients see it: locks on closed ranges of tuple keys, each
// held by an owner (a node and a lock id chosen by the holder) in one of the LockType modes.
//
//   Lock(params)                  asks for every range of the request at once; while the service answers
//                                 "not granted" it asks again every 50 ms until params.waitTime has passed
//                                 (0: one attempt); each attempt waits params.timeout for its answer (0:
//                                 30 s). Without a hub connection: TransportException "Transport failure.".
//   UnlockAllLocksHeldByNode(n)   releases every lock of node n          ┐ sent, never awaited; nothing is
//   UnlockAllLocksWithLockId(o)   releases every lock of owner o         │ sent and nothing reported while
//   UnlockRange(v)                releases these ranges of these owners  │ the hub connection is lost
//   RenewLock(n)                  renews every lock of node n            ┘
//   ListRangeLocks()              every locked range the service holds, in its order
//
// An answer of "not granted" is no error: each caller decides what to do with it. Time-outs and service
// errors reach the callers of Lock and ListRangeLocks as the proxy's exceptions.

#include <chrono>
#include <cstdint>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"
#include "KeyRangeLocking/LockType.h"
#include "KeyRangeLocking/LockingException.h"
#include "KeyStore/Common/TupleRange.h"

namespace KeyRangeLocking
{
// Who holds a lock. Equality, order ("by node id, then lock id") and text form: LockedInterval.h.
struct LockOwner
{
    NodeId nodeId;
    // Chosen by the holder; every caller in this system passes 0.
    uint64_t lockId = 0;
};

// One range to lock, or one locked range as the service lists it. Both ends belong to the range.
struct LockRangeParams
{
    static constexpr std::chrono::seconds DEFAULT_RETENTION_TIME{60};

    LockRangeParams() = default;
    // Both copy the key bytes into the range.
    LockRangeParams(const LockOwner& owner, LockType type, const Tuple& begin, const Tuple& end,
                    std::chrono::seconds retentionTime)
        : owner(owner), type(type), range(begin, end), retentionTime(retentionTime)
    {
    }
    LockRangeParams(const LockOwner& owner, LockType type, const ConstTuple& begin, const ConstTuple& end)
        : owner(owner), type(type), range(begin, end)
    {
    }

    LockOwner owner;
    LockType type = LockType::Nil;
    TupleRange range;
    // How long the service keeps the lock for an owner that stops renewing.
    std::chrono::seconds retentionTime = DEFAULT_RETENTION_TIME;
};

// One range to unlock.
struct UnlockRangeParams
{
    UnlockRangeParams() = default;
    // Copies the key bytes into the range.
    UnlockRangeParams(const LockOwner& owner, const Tuple& begin, const Tuple& end) : owner(owner), range(begin, end) {}

    LockOwner owner;
    TupleRange range;
};

// One lock request.
struct LockParams
{
    // Asked for in one request, in this order.
    std::vector<LockRangeParams> ranges;
    // How long Lock keeps asking while the lock is not granted; 0 asks once.
    std::chrono::seconds waitTime{0};
    // The time-out of each request; 0 means 30 seconds.
    std::chrono::seconds timeout{0};
};

struct LockResult
{
    // True when the service granted the request.
    bool granted = false;
};

class KeyRangeLockingBase
{
public:
    virtual LockResult Lock(const LockParams& params) = 0;
    virtual void UnlockAllLocksHeldByNode(NodeId nodeId) = 0;
    virtual void UnlockAllLocksWithLockId(const LockOwner& owner) = 0;
    virtual void UnlockRange(const std::vector<UnlockRangeParams>& ranges) = 0;
    virtual std::vector<LockRangeParams> ListRangeLocks() = 0;
    virtual void RenewLock(NodeId nodeId) = 0;
    virtual ~KeyRangeLockingBase() = default;
};

} // namespace KeyRangeLocking

template <class Face>
class ActorFaceOf<KeyRangeLocking::KeyRangeLockingBase, Face>
    : public ActorFaceForwarder<KeyRangeLocking::KeyRangeLockingBase, Face>
{
    using Base = KeyRangeLocking::KeyRangeLockingBase;

public:
    KeyRangeLocking::LockResult Lock(const KeyRangeLocking::LockParams& params) override
    {
        return this->Forward(&Base::Lock, params);
    }
    void UnlockAllLocksHeldByNode(NodeId nodeId) override
    {
        return this->Forward(&Base::UnlockAllLocksHeldByNode, nodeId);
    }
    void UnlockAllLocksWithLockId(const KeyRangeLocking::LockOwner& owner) override
    {
        return this->Forward(&Base::UnlockAllLocksWithLockId, owner);
    }
    void UnlockRange(const std::vector<KeyRangeLocking::UnlockRangeParams>& ranges) override
    {
        return this->Forward(&Base::UnlockRange, ranges);
    }
    std::vector<KeyRangeLocking::LockRangeParams> ListRangeLocks() override
    {
        return this->Forward(&Base::ListRangeLocks);
    }
    void RenewLock(NodeId nodeId) override { return this->Forward(&Base::RenewLock, nodeId); }
};
