#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Common/FileSystem/FileHandle.h"
#include "FileSystem/Client/BandedCounter.h"
#include "FileSystem/Client/FileSystemPerformance.h"

TEST(PerformanceRecordTest, FreshRecordHasFourZeroedLatencyCountersOfFifteenBands)
{
    const FileSystemPerformance record;
    const std::vector<uint64_t> bounds{0, 5, 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000};
    for (const BandedCounter<uint64_t>* counter :
         {&record.readLatency, &record.writeLatency, &record.getInfoLatency, &record.allLatency})
    {
        EXPECT_EQ(counter->GetBounds(), bounds);
        EXPECT_EQ(counter->GetCounts(), std::vector<uint64_t>(15, 0));
    }
    EXPECT_EQ(record.bytesRead + record.bytesWritten + record.timedOut, 0u);
    for (const auto& group : record.operations)
        EXPECT_EQ(group.count + group.failures + group.totalTime + group.outstanding, 0u);
    EXPECT_EQ(record.operations.size(), 10u);
    EXPECT_EQ(record.notifications.GetTotalPending() + record.notifications.GetTotalProcessed(), 0u);
    EXPECT_EQ(record.resolver, ResolverPerformance{});
}

TEST(PerformanceRecordTest, ValuesCountInTheBandOfTheGreatestBoundNotAboveThem)
{
    struct Case
    {
        uint64_t value;
        size_t band;
    };
    const std::vector<Case> cases{{0, 0}, {4, 0}, {5, 1}, {9, 1}, {99, 4}, {100, 5}, {100000, 14}, {UINT64_MAX, 14}};
    for (const Case& c : cases)
    {
        BandedCounter<uint64_t> counter(FileSystemPerformance::LatencyBounds());
        counter.Add(c.value);
        std::vector<uint64_t> expected(15, 0);
        expected[c.band] = 1;
        EXPECT_EQ(counter.GetCounts(), expected) << "value " << c.value;
    }
    EXPECT_THROW(BandedCounter<uint64_t>({}), std::invalid_argument);
    EXPECT_THROW(BandedCounter<uint64_t>({5, 1}), std::invalid_argument);
}

TEST(PerformanceRecordTest, CopyHasBandedCountersOfItsOwn)
{
    FileSystemPerformance original;
    original.readLatency.Add(7);
    FileSystemPerformance copy = original;
    copy.readLatency.Add(7);
    copy.allLatency.Add(3);
    EXPECT_EQ(original.readLatency.GetCounts()[1], 1u);
    EXPECT_EQ(copy.readLatency.GetCounts()[1], 2u);
    EXPECT_EQ(original.allLatency.GetCounts()[0], 0u);
    FileSystemPerformance moved = std::move(copy);
    EXPECT_EQ(moved.readLatency.GetCounts()[1], 2u);
}

TEST(FileHandleTest, HandleIdsAreNeverZeroAndNeverRepeatAcrossThreads)
{
    constexpr int threads = 4, perThread = 1000;
    std::vector<std::vector<uint64_t>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&ids, t]
            {
                for (int i = 0; i < perThread; ++i)
                    ids[t].push_back(FileHandle::NewHandleId());
            });
    for (auto& w : workers)
        w.join();
    std::set<uint64_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), size_t(threads * perThread));
    EXPECT_EQ(all.count(0), 0u);
}
