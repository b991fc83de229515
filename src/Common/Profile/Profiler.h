// Profilers: named records of how long a measured function takes.
//
// A profiler keeps a count, a total, the extremes and a running variance (Welford's method) of its
// samples, all in steady-clock nanoseconds. `Profiler` is the record of one site; it serialises its
// own updates with a one-byte spin lock, so samples from several threads at once never corrupt it
// (a site that runs on many threads at once should still use `MultithreadedProfiler`, which gives
// each thread a record of its own and so never contends).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

using ProfileDuration = std::chrono::nanoseconds;

inline int64_t ToNano(ProfileDuration d)
{
    return d.count();
}

class ProfilerBase
{
public:
    virtual ~ProfilerBase() = default;
    virtual void Reset() = 0;
    virtual void TakeSample(ProfileDuration d) = 0;
    virtual uint64_t Iterations() const = 0;
    virtual ProfileDuration TotalTime() const = 0;
    virtual ProfileDuration MaxTime() const = 0;
    virtual ProfileDuration MinTime() const = 0;
    virtual ProfileDuration AverageTime() const = 0;
    virtual ProfileDuration StandardDeviationTime() const { return ProfileDuration(0); }
};

// The record of one site. Every operation takes the record's spin lock for a few instructions.
class Profiler : public ProfilerBase
{
public:
    Profiler() = default;

    void Reset() override;
    void TakeSample(ProfileDuration d) override;
    uint64_t Iterations() const override;
    ProfileDuration TotalTime() const override;
    ProfileDuration MaxTime() const override;
    ProfileDuration MinTime() const override;
    ProfileDuration AverageTime() const override;
    ProfileDuration StandardDeviationTime() const override;

private:
    class Guard
    {
    public:
        explicit Guard(std::atomic_flag& f) : m_flag(f)
        {
            while (m_flag.test_and_set(std::memory_order_acquire))
                while (m_flag.test(std::memory_order_relaxed))
                {
                }
        }
        ~Guard() { m_flag.clear(std::memory_order_release); }

    private:
        std::atomic_flag& m_flag;
    };

    uint64_t m_iterations = 0;
    int64_t m_total = 0;
    int64_t m_max = INT64_MIN;
    int64_t m_min = INT64_MAX;
    double m_mean = 0;
    double m_squaredDeviations = 0;
    mutable std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
};

// One `Profiler` per thread, so that a site running on many threads at once never contends; the
// mutex guards only the map of threads and the aggregate reads and resets.
class MultithreadedProfiler : public ProfilerBase
{
public:
    MultithreadedProfiler();

    // The calling thread's record, created on the thread's first call. Sites keep it in a
    // thread-local variable.
    Profiler* GetThreadProfiler();

    void Reset() override;
    // Samples go to the per-thread records; this does nothing.
    void TakeSample(ProfileDuration) override {}
    uint64_t Iterations() const override;
    ProfileDuration TotalTime() const override;
    ProfileDuration MaxTime() const override;
    ProfileDuration MinTime() const override;
    ProfileDuration AverageTime() const override;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::thread::native_handle_type, std::shared_ptr<Profiler>> m_profilers;
};
