#pragma once
// The hub's key-range locking service as its clients see it.
//
// Lock() asks for every range of the request and answers whether the lock was granted; while refused it
// retries every 50 ms until the request's retry window has passed, each attempt bounded by the request's
// time-out (30 s when 0). Without a connection it throws TransportException "Transport failure.".

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Exception/CommonExceptions.h"
#include "KeyRangeLocking/LockType.h"
#include "KeyRangeLocking/LockingException.h"
#include "KeyStore/Common/TupleRange.h"

namespace KeyRangeLocking
{

struct LockOwner
{
    NodeId nodeId;
    uint64_t lockId = 0;
};

struct LockRangeParams
{
    LockOwner owner;
    LockType type = LockType::Exclusive;
    TupleRange range;
    uint32_t durationSeconds = 0;
};

struct LockParams
{
    std::vector<LockRangeParams> ranges;
    uint32_t retryWindowSeconds = 0;
    uint32_t timeoutSeconds = 0;
};

struct UnlockRangeParams
{
    LockOwner owner;
    TupleRange range;
};

// True when the lock was granted.
using LockResult = bool;

class KeyRangeLockingBase
{
public:
    virtual ~KeyRangeLockingBase() = default;
    virtual LockResult Lock(const LockParams& params) = 0;
    virtual void UnlockRange(const std::vector<UnlockRangeParams>& ranges) = 0;
};

} // namespace KeyRangeLocking

template <class Face>
class ActorFaceOf<KeyRangeLocking::KeyRangeLockingBase, Face>
    : public ActorFaceForwarder<KeyRangeLocking::KeyRangeLockingBase, Face>
{
public:
    KeyRangeLocking::LockResult Lock(const KeyRangeLocking::LockParams& params) override
    {
        return this->Forward(&KeyRangeLocking::KeyRangeLockingBase::Lock, params);
    }
    void UnlockRange(const std::vector<KeyRangeLocking::UnlockRangeParams>& ranges) override
    {
        return this->Forward(&KeyRangeLocking::KeyRangeLockingBase::UnlockRange, ranges);
    }
};
