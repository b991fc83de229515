// The process-wide registry of profilers, keyed by name, and its text report.
//
// Reached through Singleton<ProfileManager>::Instance(). Profilers are never removed (only reset), so
// the pointers that profiling sites keep in function-local statics stay valid for the process's life.
// `ProfileManager::enabled` is the process-wide switch, read without a lock by every site; it is off
// at start and switched by the "profile" REST handler.
#pragma once

#include "Common/Profile/Profiler.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>

class ProfileManager
{
public:
    // Relaxed atomic: a plain flag in effect, but without a data race with the REST thread.
    static inline std::atomic<bool> enabled{false};

    ProfileManager();

    // The profiler registered under `name`, created as a P on first request. One name is used with
    // one profiler class only.
    template <class P> P* Get(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& slot = m_profilers[name];
        if (!slot)
            slot = std::make_shared<P>();
        return static_cast<P*>(slot.get());
    }

    // Every profiler whose whole name matches the ECMAScript pattern, ordered by name.
    std::map<std::string, std::shared_ptr<ProfilerBase>> GetProfilers(const std::string& pattern) const;

    // Resets every profiler under the manager's lock.
    void ResetAll();

    // The number of registered profilers, under the manager's lock.
    size_t Count() const;

    friend std::ostream& operator<<(std::ostream& out, const ProfileManager& manager);

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<ProfilerBase>> m_profilers;
};

// A time value as the report writes it: the number and its unit ("s", "ms", "us" or "ns").
std::string FormatProfileTime(int64_t nanoseconds);
// The time value alone, in the unit FormatProfileTime would choose (used by the JSON form).
int64_t ScaleProfileTime(int64_t nanoseconds);

// One row of the report.
std::ostream& operator<<(std::ostream& out, const std::pair<const std::string, std::shared_ptr<ProfilerBase>>& row);
// The whole table: header, rule, one row per profiler, then an empty line.
std::ostream& operator<<(std::ostream& out, const std::map<std::string, std::shared_ptr<ProfilerBase>>& profilers);
