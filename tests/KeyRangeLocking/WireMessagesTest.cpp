// The key-range locking messages on the wire: the goldens, presence of zero values, closed enums.

#include <gtest/gtest.h>

#include "KeyRangeLocking/KeyRangeLocking.pb.h"
#include "TestSupport/HexBytes.h"

namespace
{
TEST(KeyRangeLockingMessages, Goldens)
{
    KeyRangeLockingRequestMsg list;
    list.set_requesttype(KeyRangeLockingRequestMsg::LIST_LOCKED_RANGES);
    EXPECT_EQ(ToHex(list.SerializeAsString()), "08 04");

    KeyRangeLockingRequestMsg renew;
    renew.set_requesttype(KeyRangeLockingRequestMsg::RENEW_LOCK);
    renew.mutable_renewlockmsg()->set_nodeid(7);
    EXPECT_EQ(ToHex(renew.SerializeAsString()), "08 03 22 02 08 07");

    KeyRangeLockingRequestMsg unlock;
    unlock.set_requesttype(KeyRangeLockingRequestMsg::UNLOCK);
    unlock.mutable_unlockmsg()->set_nodeid(7);
    EXPECT_EQ(ToHex(unlock.SerializeAsString()), "08 02 1A 02 18 07");

    KeyRangeLockingRequestMsg lock;
    lock.set_requesttype(KeyRangeLockingRequestMsg::LOCK);
    auto* range = lock.mutable_lockmsg()->add_ranges();
    range->mutable_lockowner()->set_nodeid(7);
    range->mutable_lockowner()->set_lockid(0);
    range->set_locktype(LockRange::EXCLUSIVE);
    range->set_startkey(HexBytes("AA BB"));
    range->set_endkey(HexBytes("AA BB"));
    range->set_retentiontime(60);
    EXPECT_EQ(ToHex(lock.SerializeAsString()),
              "08 01 12 14 0A 12 0A 04 08 07 10 00 10 06 1A 02 AA BB 22 02 AA BB 28 3C");

    KeyRangeLockingResponseMsg granted;
    granted.mutable_lockresponse()->set_granted(true);
    EXPECT_EQ(ToHex(granted.SerializeAsString()), "0A 02 08 01");
}

TEST(KeyRangeLockingMessages, PresenceAndClosedEnums)
{
    EXPECT_FALSE(KeyRangeLockingRequestMsg().IsInitialized());
    EXPECT_TRUE(KeyRangeLockingResponseMsg().IsInitialized());

    LockRange range;
    ASSERT_TRUE(range.ParseFromString(HexBytes("10 07 1A 01 00")));
    EXPECT_FALSE(range.has_locktype());
    EXPECT_EQ(range.locktype(), LockRange::NIL);
    EXPECT_EQ(ToHex(range.SerializeAsString()), "1A 01 00 10 07") << "the unknown value after the known fields";

    KeyRangeLockingResponseMsg noGrant;
    noGrant.mutable_lockresponse();
    EXPECT_FALSE(noGrant.lockresponse().granted());
    EXPECT_EQ(KeyRangeLockingResponseMsg().listresponse().ranges_size(), 0);

    // Keys are opaque: a 200-byte key with zero bytes takes a two-byte length and survives.
    std::string key(200, '\0');
    key[100] = 'x';
    LockRange big;
    big.set_startkey(key);
    LockRange back;
    ASSERT_TRUE(back.ParseFromString(big.SerializeAsString()));
    EXPECT_EQ(back.startkey(), key);
    EXPECT_EQ(ToHex(big.SerializeAsString().substr(0, 3)), "1A C8 01");
}
} // namespace
