#include "KeyRangeLocking/LockedInterval.h"

namespace KeyRangeLocking
{
std::ostream& operator<<(std::ostream& os, const LockOwner& owner)
{
    return os << "NodeId: " << owner.nodeId.value << " LockId: " << owner.lockId;
}

std::ostream& operator<<(std::ostream& os, LockType type)
{
    switch (type)
    {
    case LockType::Nil:
        return os << "Nil";
    case LockType::ConcurrentRead:
        return os << "ConcurrentRead";
    case LockType::ConcurrentWrite:
        return os << "ConcurrentWrite";
    case LockType::ProtectedRead:
        return os << "ProtectedRead";
    case LockType::ProtectedWrite:
        return os << "ProtectedWrite";
    case LockType::Exclusive:
        return os << "Exclusive";
    }
    return os << static_cast<int>(type);
}

bool LockedInterval::Overlaps(const LockedInterval& other) const
{
    const ConstTuple s1 = range.Begin(), e1 = range.End(), s2 = other.range.Begin(), e2 = other.range.End();
    if (s1.Compare(s2, true) <= 0 && s2.Compare(e1, true) <= 0)
        return true;
    if (s2.Compare(s1, true) > 0)
        return false;
    return s1.Compare(e2, true) <= 0;
}

bool LockedInterval::HasSameStartEnd(const LockedInterval& other) const
{
    return range.Begin().Compare(other.range.Begin(), true) == 0 && range.End().Compare(other.range.End(), true) == 0;
}

bool LockedInterval::Equals(const LockedInterval& other) const
{
    return owner == other.owner && range == other.range;
}

std::ostream& operator<<(std::ostream& os, const LockedInterval& interval)
{
    return os << "Interval [" << interval.range.Begin() << ", " << interval.range.End() << "] LockOwner "
              << interval.owner;
}
} // namespace KeyRangeLocking
