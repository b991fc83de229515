// The key-range locking records on the wire messages: the request goldens as the proxy fills them (type
// plus one, lock id 0 written), and the list and lock answers read back, absent fields included.

#include <gtest/gtest.h>

#include "KeyRangeLocking/KeyRangeLockingMessages.h"
#include "TestSupport/HexBytes.h"

namespace
{
using KeyRangeLocking::LockParams;
using KeyRangeLocking::LockRangeParams;
using KeyRangeLocking::LockType;
using Owner = KeyRangeLocking::LockOwner;
using namespace KeyRangeLocking; // the Fill and Read functions (the wire's LockOwner and LockRange stay global)

TEST(KeyRangeLockingRecords, RequestGoldens)
{
    const std::string key = HexBytes("AA BB");
    LockParams params;
    LockRangeParams range;
    range.owner = Owner{NodeId(7), 0};
    range.type = LockType::Exclusive;
    range.range = TupleRange(ConstTuple(key), ConstTuple(key));
    range.retentionTime = std::chrono::seconds(60);
    params.ranges.push_back(range);
    KeyRangeLockingRequestMsg lock;
    FillLockRequest(params, &lock);
    EXPECT_EQ(ToHex(lock.SerializeAsString()),
              "08 01 12 14 0A 12 0A 04 08 07 10 00 10 06 1A 02 AA BB 22 02 AA BB 28 3C");

    struct Case
    {
        const char* name;
        std::function<void(KeyRangeLockingRequestMsg*)> fill;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {"list", [](auto* m) { FillListRequest(m); }, "08 04"},
        {"renew", [](auto* m) { FillRenewRequest(NodeId(7), m); }, "08 03 22 02 08 07"},
        {"unlock node", [](auto* m) { FillUnlockNodeRequest(NodeId(7), m); }, "08 02 1A 02 18 07"},
        {"unlock owner",
         [](auto* m) {
             FillUnlockOwnerRequest(Owner{NodeId(7), 0}, m);
         },
         "08 02 1A 06 12 04 08 07 10 00"},
        {"unlock no ranges", [](auto* m) { FillUnlockRangesRequest({}, m); }, "08 02 1A 00"},
        {"lock no ranges", [](auto* m) { FillLockRequest(LockParams{}, m); }, "08 01 12 00"},
    };
    for (const auto& c : cases)
    {
        KeyRangeLockingRequestMsg msg;
        c.fill(&msg);
        EXPECT_EQ(ToHex(msg.SerializeAsString()), c.hex) << c.name;
    }
}

TEST(KeyRangeLockingRecords, AnswersRead)
{
    KeyRangeLockingResponseMsg none;
    EXPECT_FALSE(ReadLockAnswer(none));
    EXPECT_TRUE(ReadListAnswer(none).empty());
    none.mutable_lockresponse();
    EXPECT_FALSE(ReadLockAnswer(none)) << "lockResponse without granted";
    none.mutable_lockresponse()->set_granted(true);
    EXPECT_TRUE(ReadLockAnswer(none));

    KeyRangeLockingResponseMsg list;
    auto* full = list.mutable_listresponse()->add_ranges();
    full->mutable_lockowner()->set_nodeid(9);
    full->mutable_lockowner()->set_lockid(3);
    full->set_locktype(LockRange::PROTECTED_READ);
    full->set_startkey("s");
    full->set_endkey("e");
    full->set_retentiontime(17);
    list.mutable_listresponse()->add_ranges(); // nothing set
    const auto ranges = ReadListAnswer(list);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].owner.nodeId.value, 9u);
    EXPECT_EQ(ranges[0].owner.lockId, 3u);
    EXPECT_EQ(ranges[0].type, LockType::ProtectedRead);
    EXPECT_EQ(ToHex(std::string(ranges[0].range.begin.Data(), ranges[0].range.begin.Size())), "73");
    EXPECT_EQ(ranges[0].retentionTime, std::chrono::seconds(17)) << "the listed retention when the wire has one";
    EXPECT_EQ(ranges[1].owner.nodeId.value, 0u);
    EXPECT_EQ(ranges[1].owner.lockId, 0u);
    EXPECT_EQ(ranges[1].type, LockType::Nil);
    EXPECT_EQ(ranges[1].retentionTime, std::chrono::seconds(60));
}
} // namespace
