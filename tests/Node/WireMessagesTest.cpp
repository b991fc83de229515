// The counter and epoch messages on the wire: goldens, presence, closed enums and unknown fields.

#include <gtest/gtest.h>

#include "Node/AtomicCounter.pb.h"
#include "Node/Epoch.pb.h"
#include "TestSupport/HexBytes.h"

namespace
{
TEST(EpochMessages, Goldens)
{
    EpochRequestMsg connect;
    connect.set_operationtype(EpochRequestMsg::CONNECT_EPOCH);
    connect.set_nodeid(7);
    connect.set_epoch(5);
    EXPECT_EQ(ToHex(connect.SerializeAsString()), "08 01 10 07 18 05");

    EpochRequestMsg report;
    report.set_operationtype(EpochRequestMsg::REPORT_EPOCH);
    report.set_nodeid(7);
    report.set_epoch(6);
    report.set_connectionid(9);
    EXPECT_EQ(ToHex(report.SerializeAsString()), "08 02 10 07 18 06 20 09");

    EpochResponseMsg ok;
    ok.set_resultcode(EpochResponseMsg::OK);
    EXPECT_TRUE(ok.IsInitialized());
    EXPECT_FALSE(ok.has_epoch());
    EXPECT_FALSE(ok.has_connectionid());
    EXPECT_EQ(ToHex(ok.SerializeAsString()), "08 00");
}

TEST(CounterMessages, Goldens)
{
    CounterRequestMsg increment;
    increment.set_operationtype(CounterRequestMsg::INCREMENT_COUNTER);
    increment.set_countername("NodeIndex");
    increment.set_value(1);
    EXPECT_EQ(ToHex(increment.SerializeAsString()), ToHex(HexBytes("08 02 12 09") + "NodeIndex" + HexBytes("18 01")));

    CounterResponseMsg negative;
    negative.set_value(-1);
    EXPECT_EQ(negative.SerializeAsString().size(), 11u) << "tag and a ten-byte varint";

    CounterRequestMsg empty;
    empty.set_operationtype(CounterRequestMsg::EXCHANGE_COUNTER);
    empty.set_countername("");
    empty.set_value(0);
    EXPECT_TRUE(empty.IsInitialized()) << "presence, not content, counts";
}

TEST(CounterMessages, OutOfRangeEnumsGoToUnknownFields)
{
    CounterRequestMsg counter;
    const std::string wire = HexBytes("08 03 12 01 61 18 01");
    ASSERT_TRUE(counter.ParsePartialFromString(wire));
    EXPECT_FALSE(counter.has_operationtype());
    EXPECT_EQ(counter.operationtype(), CounterRequestMsg::EXCHANGE_COUNTER);
    EXPECT_FALSE(counter.IsInitialized());
    EXPECT_EQ(ToHex(counter.SerializePartialAsString()), "12 01 61 18 01 08 03");

    EpochResponseMsg epoch;
    ASSERT_TRUE(epoch.ParsePartialFromString(HexBytes("08 03 10 04")));
    EXPECT_FALSE(epoch.has_resultcode());
    EXPECT_FALSE(epoch.IsInitialized());
    EXPECT_EQ(epoch.epoch(), 4u);

    counter.Clear();
    EXPECT_EQ(counter.SerializePartialAsString(), "") << "Clear drops the unknown fields";
    EXPECT_EQ(counter.operationtype(), CounterRequestMsg::EXCHANGE_COUNTER);
}

TEST(CounterMessages, RideInTheEnvelope)
{
    ServiceBaseProto::RequestMsg request;
    request.set_requestid(1);
    request.set_versionmajor(1);
    request.set_versionminor(0);
    request.MutableExtension(CounterRequestMsg::counterRequest)->set_countername("NodeIndex");
    EXPECT_FALSE(request.IsInitialized()) << "the payload's operand is missing";
    request.MutableExtension(CounterRequestMsg::counterRequest)->set_value(1);
    request.MutableExtension(CounterRequestMsg::counterRequest)
        ->set_operationtype(CounterRequestMsg::INCREMENT_COUNTER);
    EXPECT_TRUE(request.IsInitialized());
    ServiceBaseProto::RequestMsg back;
    ASSERT_TRUE(back.ParseFromString(request.SerializeAsString()));
    EXPECT_EQ(back.GetExtension(CounterRequestMsg::counterRequest).countername(), "NodeIndex");

    ServiceBaseProto::ResponseMsg response;
    response.MutableExtension(EpochResponseMsg::epochResponse)->set_connectionid(3);
    EXPECT_NE(response.SerializePartialAsString().find(HexBytes("E2 0C")), std::string::npos) << "extension 204";
}
} // namespace
