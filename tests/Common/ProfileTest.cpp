#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "Common/Profile/ProfileScope.h"

using namespace std::chrono_literals;

TEST(Profile, ProfilerStatistics)
{
    Profiler p;
    EXPECT_EQ(p.MinTime().count(), 0);
    EXPECT_EQ(p.MaxTime().count(), 0);
    EXPECT_EQ(p.AverageTime().count(), 0);
    p.TakeSample(1ms);
    EXPECT_EQ(p.StandardDeviationTime().count(), 0);
    p.TakeSample(2ms);
    p.TakeSample(3ms);
    EXPECT_EQ(p.Iterations(), 3u);
    EXPECT_EQ(p.TotalTime(), 6ms);
    EXPECT_EQ(p.MinTime(), 1ms);
    EXPECT_EQ(p.MaxTime(), 3ms);
    EXPECT_EQ(p.AverageTime(), 2ms);
    EXPECT_EQ(p.StandardDeviationTime(), 1ms);
    p.Reset();
    EXPECT_EQ(p.Iterations(), 0u);
    EXPECT_EQ(p.MaxTime().count(), 0);
    p.TakeSample(5ns);
    EXPECT_EQ(p.AverageTime(), 5ns);
}

TEST(Profile, ConcurrentSamplesOnOneProfilerAreAllCounted)
{
    Profiler p;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                    p.TakeSample(1ns);
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(p.Iterations(), 40000u);
    EXPECT_EQ(p.TotalTime(), 40000ns);
}

TEST(Profile, MultithreadedProfilerAggregates)
{
    MultithreadedProfiler mt;
    EXPECT_EQ(mt.MinTime().count(), 0);
    mt.GetThreadProfiler()->TakeSample(4ns);
    std::thread(
        [&]
        {
            auto* p = mt.GetThreadProfiler();
            p->TakeSample(10ns);
            p->TakeSample(2ns);
        })
        .join();
    EXPECT_EQ(mt.Iterations(), 3u);
    EXPECT_EQ(mt.TotalTime(), 16ns);
    EXPECT_EQ(mt.AverageTime(), 5ns);
    EXPECT_EQ(mt.MaxTime(), 10ns);
    EXPECT_EQ(mt.MinTime(), 2ns);
    mt.Reset();
    mt.GetThreadProfiler()->TakeSample(7ns);
    // The other thread has no sample since the reset: it takes part with 0.
    EXPECT_EQ(mt.MinTime().count(), 0);
    EXPECT_EQ(mt.MaxTime(), 7ns);
}

TEST(Profile, TimeUnits)
{
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {-5, "-5ns"},     {1999, "1999ns"},       {2000, "2us"},     {1999999, "1999us"},
        {2000000, "2ms"}, {1999999999, "1999ms"}, {2000000000, "2s"}};
    for (const auto& [ns, text] : cases)
        EXPECT_EQ(FormatProfileTime(ns), text);
}

TEST(Profile, ReportLayout)
{
    std::map<std::string, std::shared_ptr<ProfilerBase>> profilers;
    auto a = std::make_shared<Profiler>();
    a->TakeSample(1ms);
    a->TakeSample(2ms);
    a->TakeSample(3ms);
    profilers["Store::Put"] = a;
    profilers[std::string(62, 'n')] = std::make_shared<Profiler>();
    std::ostringstream out;
    out << profilers;
    const std::string expected = "Profiler name                                                   count    avg time    "
                                 "min time    max time    sd time\n"
                                 "-------------                                                   -----    --------    "
                                 "--------    --------    -------\n"
                                 "Store::Put                                                 |        3|        2ms|   "
                                 "  1000us|        3ms|    1000us\n" +
                                 std::string(62, 'n') + "|        0|        0ns|        0ns|        0ns|       0ns\n\n";
    EXPECT_EQ(out.str(), expected);
}

namespace
{
int ProfiledFunction(int x)
{
    VELOR_PROFILE_FUNCTION();
    return x + 1;
}
} // namespace

TEST(Profile, SitesRegisterOnlyWhileEnabledAndSelectByFullMatch)
{
    auto& manager = Singleton<ProfileManager>::Instance();
    // Profilers live as long as the process: an earlier run of this test left this one registered, so the
    // counts start again here.
    manager.ResetAll();
    ProfileManager::enabled = false;
    const size_t registered = manager.Count();
    ProfiledFunction(1);
    EXPECT_EQ(manager.Count(), registered); // a disabled site registers nothing
    for (const auto& [name, profiler] : manager.GetProfilers(".*ProfiledFunction"))
        EXPECT_EQ(profiler->Iterations(), 0u) << name;

    ProfileManager::enabled = true;
    ProfiledFunction(1);
    ProfiledFunction(2);
    ProfileManager::enabled = false;
    ProfiledFunction(3);

    const auto selected = manager.GetProfilers(".*ProfiledFunction");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.begin()->first, "{anonymous}::ProfiledFunction");
    EXPECT_EQ(selected.begin()->second->Iterations(), 2u);
    EXPECT_TRUE(manager.GetProfilers("Profiled").empty());
    EXPECT_FALSE(manager.GetProfilers(".*").empty());

    std::ostringstream report;
    report << manager;
    EXPECT_THAT(report.str(), ::testing::HasSubstr("{anonymous}::ProfiledFunction"));
}
