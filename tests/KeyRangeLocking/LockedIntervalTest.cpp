// Locked intervals and lock owners: overlap, equality and text forms, checked against a brute-force model
// over every pair of well-formed intervals drawn from a small set of tuples.

#include <sstream>

#include <gtest/gtest.h>

#include "KeyRangeLocking/LockedInterval.h"

namespace
{
using KeyRangeLocking::LockedInterval;
using KeyRangeLocking::LockOwner;
using KeyRangeLocking::LockType;

std::vector<Tuple> Keys()
{
    return {Tuple(),
            Tuple::Make(uint32_t(0)),
            Tuple::Make(uint32_t(1)),
            Tuple::Make(uint32_t(1), uint32_t(0)),
            Tuple::Make(uint32_t(2)),
            Tuple::Make(std::string("A")),
            Tuple::Make(std::string("a")),
            Tuple::Make(std::string("b"))};
}

bool Within(const ConstTuple& key, const LockedInterval& interval)
{
    return interval.range.Begin().Compare(key, true) <= 0 && key.Compare(interval.range.End(), true) <= 0;
}

TEST(LockedInterval, OverlapMatchesTheBruteForceModel)
{
    const std::vector<Tuple> keys = Keys();
    std::vector<LockedInterval> intervals;
    for (const auto& s : keys)
        for (const auto& e : keys)
            if (s.Compare(e, true) <= 0)
                intervals.push_back(LockedInterval{LockOwner{NodeId(1), 0}, TupleRange(s, e)});
    ASSERT_GT(intervals.size(), 30u);
    for (const auto& a : intervals)
        for (const auto& b : intervals)
        {
            bool shared = false;
            for (const auto& k : keys)
                shared = shared || (Within(k, a) && Within(k, b));
            EXPECT_EQ(a.Overlaps(b), shared) << a << " / " << b;
            EXPECT_EQ(a.Overlaps(b), b.Overlaps(a)) << "symmetric: " << a << " / " << b;
        }
}

TEST(LockedInterval, EqualityOwnersAndText)
{
    const Tuple a = Tuple::Make(std::string("a")), upperA = Tuple::Make(std::string("A"));
    const Tuple b = Tuple::Make(std::string("b"));
    const LockedInterval mine{LockOwner{NodeId(7), 0}, TupleRange(a, b)};
    const LockedInterval theirs{LockOwner{NodeId(8), 0}, TupleRange(a, b)};
    const LockedInterval otherId{LockOwner{NodeId(7), 1}, TupleRange(a, b)};
    const LockedInterval otherCase{LockOwner{NodeId(7), 0}, TupleRange(upperA, b)};
    EXPECT_TRUE(mine.HasSameStartEnd(theirs));
    EXPECT_FALSE(mine.Equals(theirs));
    EXPECT_FALSE(mine.Equals(otherId));
    EXPECT_TRUE(mine.Equals(LockedInterval{LockOwner{NodeId(7), 0}, TupleRange(a, b)}));
    EXPECT_FALSE(mine.HasSameStartEnd(otherCase)) << "keys differing in case are different keys";
    EXPECT_FALSE(mine.Equals(otherCase));

    std::ostringstream owner;
    owner << LockOwner{NodeId(7), 0};
    EXPECT_EQ(owner.str(), "NodeId: 7 LockId: 0");
    std::ostringstream big;
    big << LockOwner{NodeId(4294967295u), 18446744073709551615u};
    EXPECT_EQ(big.str(), "NodeId: 4294967295 LockId: 18446744073709551615");

    std::ostringstream interval;
    interval << mine;
    std::ostringstream expected;
    expected << "Interval [" << ConstTuple(a) << ", " << ConstTuple(b) << "] LockOwner NodeId: 7 LockId: 0";
    EXPECT_EQ(interval.str(), expected.str());

    EXPECT_TRUE((LockOwner{NodeId(1), 9} < LockOwner{NodeId(2), 0}));
    EXPECT_TRUE((LockOwner{NodeId(2), 0} < LockOwner{NodeId(2), 1}));
    EXPECT_FALSE((LockOwner{NodeId(2), 1} < LockOwner{NodeId(2), 1}));

    std::ostringstream types;
    for (LockType t : {LockType::Nil, LockType::ConcurrentRead, LockType::ConcurrentWrite, LockType::ProtectedRead,
                       LockType::ProtectedWrite, LockType::Exclusive})
        types << t << ' ';
    EXPECT_EQ(types.str(), "Nil ConcurrentRead ConcurrentWrite ProtectedRead ProtectedWrite Exclusive ");
}
} // namespace
