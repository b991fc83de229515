// The stage procedure host keeps an answer within the call's key and byte budget.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/MetaStore/StageProcHost.h"
#include "MetaStoreTestSupport.h"

using namespace MetaStoreTest;

namespace
{
std::unique_ptr<StagePersistentIterator> Source(uint32_t count)
{
    uint32_t next = 0;
    return std::make_unique<StagePersistentIterator>(
        [next, count]() mutable
        {
            return next < count ? BoxedKeyValue::FromUnboxed(KeyPartition::App, Tuple::Make(next++), T("v"), nullptr)
                                : BoxedKeyValue();
        },
        nullptr);
}

BoxedKey Key(uint32_t n)
{
    return BoxedKey::FromUnboxed(KeyPartition::App, Tuple::Make(n));
}

BoxedRange Whole()
{
    return BoxedRange(Key(0), Key(100));
}

TEST(StageProcHostTest, BudgetCutsTheDataAndSaysWhereToGoOn)
{
    Logger logger("MetaStore.Procedure");
    StageProcHost host(logger, QueryLimit{10, QueryLimit::UNLIMITED_SIZE}, INT64_MAX);
    auto source = Source(25);
    StageDataResultStatus first = host.AddDataResult(Whole(), Key(0), source.get(), true, false);
    EXPECT_TRUE(first.isTruncated);
    EXPECT_EQ(first.nextKey, Key(9));

    // Spent: nothing is added and the start key comes back; forced, two entries still go.
    StageDataResultStatus spent = host.AddDataResult(Whole(), Key(10), source.get(), true, false);
    EXPECT_TRUE(spent.isTruncated);
    EXPECT_EQ(spent.nextKey, Key(10));
    StageDataResultStatus forced = host.AddDataResult(Whole(), Key(10), source.get(), true, true);
    EXPECT_TRUE(forced.isTruncated);

    StageProcResult result = host.GetResult();
    ASSERT_EQ(result.data.size(), 2u);
    EXPECT_EQ(result.data[0].GetData()->GetCount(), 10u);
    EXPECT_EQ(result.data[0].GetDataRange(), BoxedRange(Key(0), Key(9)));
    EXPECT_EQ(result.data[1].GetData()->GetCount(), 2u);
}

TEST(StageProcHostTest, UnlimitedCopiesEverythingAndReservationsCountWithoutData)
{
    Logger logger("MetaStore.Procedure");
    StageProcHost host(logger, QueryLimit{10, QueryLimit::UNLIMITED_SIZE}, 0);
    EXPECT_TRUE(host.IsTimedOut());
    auto source = Source(25);
    StageDataResultStatus all = host.AddDataResult(Whole(), Key(0), source.get(), false, false);
    EXPECT_FALSE(all.isTruncated);
    EXPECT_TRUE(all.nextKey.Boxed().IsEmpty());
    const uint64_t size = host.GetSize();
    host.Reserve(ConstTuple("abc", 3), ConstTuple("12345", 5));
    EXPECT_EQ(host.GetSize(), size);
    StageProcResult result = host.GetResult();
    EXPECT_EQ(result.data[0].GetData()->GetCount(), 25u);
    EXPECT_FALSE(result.data[0].HasDataRange());

    // A reservation of a 3-byte key and a 5-byte value charges 8 bytes and the boxing overhead.
    const uint64_t overhead = StageProcHost::CalculateBoxedOverhead();
    StageProcHost reserved(logger, QueryLimit{QueryLimit::UNLIMITED_KEYS, 8 + overhead + 1}, INT64_MAX);
    reserved.Reserve(ConstTuple("abc", 3), ConstTuple("12345", 5));
    auto more = Source(3);
    EXPECT_EQ(reserved.AddDataResult(Whole(), Key(0), more.get(), true, false).nextKey, Key(1));
    StageProcHost full(logger, QueryLimit{QueryLimit::UNLIMITED_KEYS, 8 + overhead}, INT64_MAX);
    full.Reserve(ConstTuple("abc", 3), ConstTuple("12345", 5));
    EXPECT_EQ(full.AddDataResult(Whole(), Key(7), more.get(), true, false).nextKey, Key(7));

    // An empty source: no entries, not truncated, no data range when it starts at the range's begin.
    StageProcHost fresh(logger, QueryLimit(), INT64_MAX);
    EXPECT_FALSE(fresh.IsTimedOut());
    auto empty = Source(0);
    EXPECT_FALSE(fresh.AddDataResult(Whole(), Key(0), empty.get(), true, false).isTruncated);
    EXPECT_FALSE(fresh.GetResult().data[0].HasDataRange());
    EXPECT_EQ(StageProcHost::CalculateBoxedOverhead(), 2u + 2 + 13 + 13 + 2);
}
} // namespace
