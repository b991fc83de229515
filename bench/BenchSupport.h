#pragma once
// What the benchmarks of velor_bench share: the smoke-run switch, work done before main returns, and
// the process's CPU time as a counter beside the wall time.
//
// Smoke run: a run with a tiny minimum time (--benchmark_min_time below 0.05 s, as scripts/test does to
// check that the whole binary runs and exits 0) only proves that every benchmark works; benchmarks with a
// large set-up then use a smaller data set (Bench::Scaled) instead of being skipped.

#include <cstddef>
#include <functional>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace Bench
{
// True in a smoke run. Known once main has read the command line (valid inside any benchmark).
bool IsSmokeRun();
// `full` normally, `smoke` in a smoke run.
size_t Scaled(size_t full, size_t smoke);

// Runs `teardown` after the last benchmark, before main returns (in reverse order of registration), for
// shared fixtures whose threads must not outlive main.
void AtEnd(std::function<void()> teardown);
void RunTeardowns();

// The CPU time of the whole process (every thread, user and system) while alive; Report sets the counter
// "cpu_ns_per_iter" (nanoseconds per iteration). Start it right before the benchmark loop.
class ProcessCpuTime
{
public:
    ProcessCpuTime() : m_start(Now()) {}
    void Report(benchmark::State& state) const
    {
        state.counters["cpu_ns_per_iter"] =
            benchmark::Counter(static_cast<double>(Now() - m_start), benchmark::Counter::kAvgIterations);
    }

private:
    static long long Now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ns = [](const timeval& t) { return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; };
        return ns(usage.ru_utime) + ns(usage.ru_stime);
    }
    long long m_start;
};
} // namespace Bench
