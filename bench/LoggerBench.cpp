// Logging and profiling hot paths beside their raw references.
//
//   BM_LogDisabled / BM_LogDisabled_Raw         a call below the logger's level vs. a branch on a bool
//   BM_LogEnabled / BM_LogEnabled_RawPoco       lines into the file log through the asynchronous
//                                               channel (until written) vs. the same lines formatted
//                                               and written synchronously into a Poco FileChannel
//   BM_ProfileScope/0|1 / BM_ProfileScope_Raw   one profiling scope with profiling off and on vs. two
//                                               steady-clock reads

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/PatternFormatter.h>

#include <unistd.h>

#include "BenchSupport.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"

namespace
{
std::filesystem::path BenchDir()
{
    static const auto dir = []
    {
        auto d = std::filesystem::temp_directory_path() / ("velor-logger-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        Bench::AtEnd(
            [d]
            {
                std::error_code ignored;
                std::filesystem::remove_all(d, ignored);
            });
        return d;
    }();
    return dir;
}

const std::string& VelorLogPath()
{
    static const std::string path = []
    {
        auto p = (BenchDir() / "velor.log").string();
        Singleton<Logging>::Instance().DoSetupFileLog(p, 0);
        return p;
    }();
    return path;
}

// Waits until the writer thread has handed `target` records in all to the sinks; false after a minute
// without getting there (the benchmark then stops with an error instead of hanging).
bool AwaitDelivered(uint64_t target)
{
    const Logging& logging = Singleton<Logging>::Instance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (logging.DeliveredRecords() < target)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

constexpr int kBatch = 1000;
const char* const kText = "Opened object 0123456789abcdef in 17 ms";
} // namespace

static void BM_LogDisabled(benchmark::State& state)
{
    Logger logger("Bench.Disabled");
    logger.GetPocoLogger().setLevel(static_cast<int>(LogLevel::Info));
    int value = 42;
    for (auto _ : state)
    {
        LOG_DEBUG(logger, "value ", value, " is not logged");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogDisabled);

static void BM_LogDisabled_Raw(benchmark::State& state)
{
    volatile bool enabled = false;
    int value = 42;
    for (auto _ : state)
    {
        if (enabled)
            benchmark::DoNotOptimize(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogDisabled_Raw);

// Each iteration writes a batch of lines and waits until the writer thread has put them all in the file
// (the logger's count of delivered records; the file's size would not tell once the log rotates).
static void BM_LogEnabled(benchmark::State& state)
{
    VelorLogPath();
    const Logging& logging = Singleton<Logging>::Instance();
    Logger logger("Bench.Enabled");
    logger.GetPocoLogger().setLevel(static_cast<int>(LogLevel::Info));
    // Let the set-up lines reach the file first.
    LOG_INFO(logger, kText);
    if (!AwaitDelivered(logging.DeliveredRecords() + 1))
        state.SkipWithError("the set-up line was not written");
    for (auto _ : state)
    {
        const uint64_t start = logging.DeliveredRecords();
        for (int i = 0; i < kBatch; ++i)
            LOG_INFO(logger, kText);
        if (!AwaitDelivered(start + kBatch))
        {
            state.SkipWithError("log lines were not written within a minute");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LogEnabled)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_LogEnabled_RawPoco(benchmark::State& state)
{
    Poco::AutoPtr<Poco::FileChannel> file(new Poco::FileChannel((BenchDir() / "raw.log").string()));
    for (const auto& [name, value] : Logging::FileLogProperties(0))
        file->setProperty(name, value);
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter(Logging::DEFAULT_FORMAT));
    Poco::AutoPtr<Poco::FormattingChannel> formatting(new Poco::FormattingChannel(formatter, file));
    Poco::Logger& logger = Poco::Logger::get("Bench.RawPoco");
    logger.setChannel(formatting);
    logger.setLevel(Poco::Message::PRIO_INFORMATION);
    for (auto _ : state)
        for (int i = 0; i < kBatch; ++i)
            logger.information(kText);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LogEnabled_RawPoco)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace
{
[[gnu::noinline]] int ProfiledWork(int x)
{
    VELOR_PROFILE_FUNCTION();
    benchmark::DoNotOptimize(x);
    return x + 1;
}
} // namespace

static void BM_ProfileScope(benchmark::State& state)
{
    ProfileManager::enabled = state.range(0) != 0;
    int x = 0;
    for (auto _ : state)
        x = ProfiledWork(x);
    ProfileManager::enabled = false;
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_ProfileScope)->Arg(0)->Arg(1);

static void BM_ProfileScope_Raw(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(start);
        auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(end);
    }
}
BENCHMARK(BM_ProfileScope_Raw);
