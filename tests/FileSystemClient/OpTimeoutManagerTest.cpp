// The time-out watch: its check interval, the disabled manager, and a model run on an injected clock in
// which random starts, ends, clock steps, disables and enables must give exactly the reports of a plain
// model of the watch (each overdue operation reported once by a check and once at its end). One smoke
// test on the real clock waits for the report of an operation kept open past the time-out.

#include <gtest/gtest.h>

#include <future>
#include <list>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "FileSystem/Client/OpTimeoutManager.h"
#include "TestSupport/TestSeed.h"

namespace
{
using Report = std::tuple<uint64_t, int64_t, std::string>;

// A steady clock that moves only when told, in whole milliseconds.
struct ManualClock
{
    int64_t nowMs = 1'000'000;
    OpTimeoutManager::Clock Get()
    {
        return [this] { return OpTimeoutManager::TimePoint(std::chrono::milliseconds(nowMs)); };
    }
};

// The watch as its description states it, over the same clock readings.
class WatchModel
{
public:
    explicit WatchModel(int64_t timeoutMs) : m_timeout(timeoutMs), m_interval(std::max<int64_t>(timeoutMs / 4, 1)) {}

    std::optional<uint64_t> Start(int64_t now)
    {
        if (!m_enabled)
            return std::nullopt;
        const uint64_t id = ++m_lastId;
        m_starts[id] = now;
        m_list.push_back(id);
        Changed(now);
        return id;
    }
    void End(uint64_t id, int64_t now)
    {
        m_list.remove(id);
        Changed(now);
        if (now - m_starts[id] >= m_timeout)
            reports.emplace_back(id, now - m_starts[id], OpTimeoutManager::EXIT);
    }
    void Disable(int64_t now)
    {
        if (!m_enabled)
            return;
        m_enabled = false;
        Check(now);
        m_list.clear();
    }
    void Enable()
    {
        if (m_enabled)
            return;
        m_list.clear();
        m_enabled = true;
    }

    std::vector<Report> reports;

private:
    void Changed(int64_t now)
    {
        if (now - m_lastCheck < m_interval)
            return;
        Check(now);
        m_lastCheck = now;
    }
    void Check(int64_t now)
    {
        while (!m_list.empty() && now - m_starts[m_list.front()] >= m_timeout)
        {
            reports.emplace_back(m_list.front(), now - m_starts[m_list.front()], OpTimeoutManager::CHECK_TIMEOUT);
            m_list.pop_front();
        }
    }

    const int64_t m_timeout;
    const int64_t m_interval;
    bool m_enabled = false;
    uint64_t m_lastId = 0;
    int64_t m_lastCheck = 0;
    std::map<uint64_t, int64_t> m_starts;
    std::list<uint64_t> m_list;
};
} // namespace

TEST(OpTimeoutManagerTest, CheckIntervalIsAQuarterOfTheTimeoutAndAtLeastOneMillisecond)
{
    const std::pair<int64_t, int64_t> cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 1}, {7, 1}, {8, 2}, {30000, 7500}};
    for (const auto& [timeout, interval] : cases)
    {
        const OpTimeoutManager manager(timeout);
        EXPECT_EQ(manager.GetTimeout(), timeout);
        EXPECT_EQ(manager.GetCheckInterval(), interval) << timeout;
        EXPECT_FALSE(manager.IsEnabled());
    }
}

TEST(OpTimeoutManagerTest, ADisabledManagerWatchesNothingAndDrawsNoId)
{
    ManualClock clock;
    OpTimeoutManager manager(10, clock.Get());
    std::vector<Report> reports;
    auto record = [&](uint64_t id, int64_t ms, const std::string& point) { reports.emplace_back(id, ms, point); };
    EXPECT_FALSE(manager.StartOperation(record));
    manager.Enable();
    {
        auto first = manager.StartOperation(record);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->GetId(), 1u);
        clock.nowMs += 10;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], Report(1, 10, "exit"));
    manager.Disable();
    EXPECT_FALSE(manager.StartOperation(record));
    manager.Enable();
    EXPECT_EQ(manager.StartOperation(record)->GetId(), 2u);
}

TEST(OpTimeoutManagerTest, RandomRunsMatchTheModel)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    for (int64_t timeout : {1, 4, 10, 40})
    {
        SCOPED_TRACE("time-out " + std::to_string(timeout) + " ms");
        ManualClock clock;
        std::vector<Report> reports;
        WatchModel model(timeout);
        {
            OpTimeoutManager manager(timeout, clock.Get());
            manager.Enable();
            model.Enable();
            // Running operations: the manager's context beside the model's id.
            std::list<std::pair<OpTimeoutManager::OpContext, uint64_t>> running;
            for (int step = 0; step < 3000; ++step)
            {
                const int action = static_cast<int>(random() % 100);
                if (action < 35)
                {
                    std::optional<OpTimeoutManager::OpContext> context =
                        manager.StartOperation([&](uint64_t id, int64_t ms, const std::string& point)
                                               { reports.emplace_back(id, ms, point); });
                    const std::optional<uint64_t> id = model.Start(clock.nowMs);
                    ASSERT_EQ(context.has_value(), id.has_value());
                    if (id)
                    {
                        ASSERT_EQ(context->GetId(), *id);
                        running.emplace_back(std::move(*context), *id);
                    }
                }
                else if (action < 65 && !running.empty())
                {
                    const auto ending = std::next(running.begin(), static_cast<long>(random() % running.size()));
                    const uint64_t id = ending->second;
                    running.erase(ending);
                    model.End(id, clock.nowMs);
                }
                else if (action < 97)
                {
                    clock.nowMs += static_cast<int64_t>(random() % (timeout + 2));
                }
                else if (action < 99)
                {
                    manager.Disable();
                    model.Disable(clock.nowMs);
                }
                else
                {
                    manager.Enable();
                    model.Enable();
                }
                ASSERT_EQ(reports, model.reports) << "step " << step;
            }
            while (!running.empty())
            {
                model.End(running.back().second, clock.nowMs);
                running.pop_back();
            }
            ASSERT_EQ(reports, model.reports);
            // The manager's end is a last Disable.
            model.Disable(clock.nowMs);
        }
        EXPECT_EQ(reports, model.reports);
        EXPECT_GT(std::count_if(reports.begin(), reports.end(),
                                [](const Report& r) { return std::get<2>(r) == OpTimeoutManager::CHECK_TIMEOUT; }),
                  10);
        // Each operation is reported at most once by a check and at most once at its end.
        std::map<std::pair<uint64_t, std::string>, int> counts;
        for (const Report& report : reports)
            EXPECT_EQ(++counts[std::make_pair(std::get<0>(report), std::get<2>(report))], 1);
    }
}

TEST(OpTimeoutManagerTest, AnOperationKeptOpenPastTheTimeoutIsReportedOnTheRealClock)
{
    OpTimeoutManager manager(8);
    manager.Enable();
    std::promise<int64_t> checked;
    std::promise<int64_t> exited;
    {
        auto slow =
            manager.StartOperation([&](uint64_t, int64_t ms, const std::string& point)
                                   { (point == OpTimeoutManager::CHECK_TIMEOUT ? checked : exited).set_value(ms); });
        ASSERT_TRUE(slow);
        // Other operations come and go until a check finds the slow one overdue.
        std::future<int64_t> found = checked.get_future();
        while (found.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            manager.StartOperation({});
        EXPECT_GE(found.get(), 8);
    }
    EXPECT_GE(exited.get_future().get(), 8);
}
