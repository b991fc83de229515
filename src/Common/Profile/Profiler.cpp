#include "Common/Profile/Profiler.h"

#include <cmath>
#include <pthread.h>

void Profiler::Reset()
{
    Guard g(m_lock);
    m_iterations = 0;
    m_total = 0;
    m_max = INT64_MIN;
    m_min = INT64_MAX;
}

void Profiler::TakeSample(ProfileDuration duration)
{
    const int64_t d = duration.count();
    Guard g(m_lock);
    m_total += d;
    const uint64_t previous = m_iterations++;
    if (d > m_max)
        m_max = d;
    if (d < m_min)
        m_min = d;
    if (previous == 0)
    {
        m_mean = static_cast<double>(d);
        m_squaredDeviations = 0;
    }
    else
    {
        const double delta = static_cast<double>(d) - m_mean;
        m_mean += delta / static_cast<double>(m_iterations);
        m_squaredDeviations += (static_cast<double>(d) - m_mean) * delta;
    }
}

uint64_t Profiler::Iterations() const
{
    Guard g(m_lock);
    return m_iterations;
}

ProfileDuration Profiler::TotalTime() const
{
    Guard g(m_lock);
    return ProfileDuration(m_total);
}

ProfileDuration Profiler::MaxTime() const
{
    Guard g(m_lock);
    return ProfileDuration(m_iterations == 0 ? 0 : m_max);
}

ProfileDuration Profiler::MinTime() const
{
    Guard g(m_lock);
    return ProfileDuration(m_iterations == 0 ? 0 : m_min);
}

ProfileDuration Profiler::AverageTime() const
{
    Guard g(m_lock);
    if (m_iterations == 0)
        return ProfileDuration(0);
    return ProfileDuration(m_total / static_cast<int64_t>(m_iterations));
}

ProfileDuration Profiler::StandardDeviationTime() const
{
    Guard g(m_lock);
    if (m_iterations < 2)
        return ProfileDuration(0);
    return ProfileDuration(
        static_cast<int64_t>(std::llround(std::sqrt(m_squaredDeviations / static_cast<double>(m_iterations - 1)))));
}

MultithreadedProfiler::MultithreadedProfiler()
{
    m_profilers.max_load_factor(1.0f);
}

Profiler* MultithreadedProfiler::GetThreadProfiler()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& slot = m_profilers[pthread_self()];
    if (!slot)
        slot = std::make_shared<Profiler>();
    return slot.get();
}

void MultithreadedProfiler::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [thread, profiler] : m_profilers)
        profiler->Reset();
}

uint64_t MultithreadedProfiler::Iterations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t sum = 0;
    for (const auto& [thread, profiler] : m_profilers)
        sum += profiler->Iterations();
    return sum;
}

ProfileDuration MultithreadedProfiler::TotalTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ProfileDuration sum(0);
    for (const auto& [thread, profiler] : m_profilers)
        sum += profiler->TotalTime();
    return sum;
}

ProfileDuration MultithreadedProfiler::AverageTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t count = 0;
    ProfileDuration sum(0);
    for (const auto& [thread, profiler] : m_profilers)
    {
        count += profiler->Iterations();
        sum += profiler->TotalTime();
    }
    return count == 0 ? ProfileDuration(0) : ProfileDuration(sum.count() / static_cast<int64_t>(count));
}

// A thread without samples reports 0 for its extremes and so takes part with 0.
ProfileDuration MultithreadedProfiler::MaxTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t count = 0;
    bool first = true;
    ProfileDuration best(0);
    for (const auto& [thread, profiler] : m_profilers)
    {
        count += profiler->Iterations();
        const auto v = profiler->MaxTime();
        if (first || v > best)
            best = v;
        first = false;
    }
    return count == 0 ? ProfileDuration(0) : best;
}

ProfileDuration MultithreadedProfiler::MinTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t count = 0;
    bool first = true;
    ProfileDuration best(0);
    for (const auto& [thread, profiler] : m_profilers)
    {
        count += profiler->Iterations();
        const auto v = profiler->MinTime();
        if (first || v < best)
            best = v;
        first = false;
    }
    return count == 0 ? ProfileDuration(0) : best;
}
