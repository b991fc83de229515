#pragma once
// LockedInterval: a key-range lock as the file locking tables keep it, an owner and a closed interval of
// tuple keys; and the order and text forms of lock owners and lock types. Keys compare with the
// case-sensitive tuple order, so keys that differ only in letter case are different keys.
//
//   Overlaps          the two intervals share at least one key (an end key shared counts); owners ignored
//   HasSameStartEnd   equal first keys and equal last keys; owners ignored
//   Equals            equal owners and equal ranges
//
// Owners order by node id, then by lock id. Text: "NodeId: 7 LockId: 0", "Interval [(a), (b)] LockOwner
// NodeId: 7 LockId: 0", lock types by their names ("Exclusive").

#include <ostream>

#include "KeyRangeLocking/KeyRangeLockingBase.h"
#include "KeyRangeLocking/LockType.h"
#include "KeyStore/Common/TupleRange.h"

namespace KeyRangeLocking
{
inline bool operator==(const LockOwner& a, const LockOwner& b)
{
    return a.nodeId.value == b.nodeId.value && a.lockId == b.lockId;
}
inline bool operator!=(const LockOwner& a, const LockOwner& b)
{
    return !(a == b);
}
inline bool operator<(const LockOwner& a, const LockOwner& b)
{
    return a.nodeId.value != b.nodeId.value ? a.nodeId.value < b.nodeId.value : a.lockId < b.lockId;
}

std::ostream& operator<<(std::ostream& os, const LockOwner& owner);
std::ostream& operator<<(std::ostream& os, LockType type);

struct LockedInterval
{
    LockOwner owner;
    TupleRange range; // first and last key, both inclusive

    bool Overlaps(const LockedInterval& other) const;
    bool HasSameStartEnd(const LockedInterval& other) const;
    bool Equals(const LockedInterval& other) const;
};

std::ostream& operator<<(std::ostream& os, const LockedInterval& interval);
} // namespace KeyRangeLocking
