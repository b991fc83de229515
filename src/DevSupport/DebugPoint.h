// Debug points, conditions and events: named hooks that change behaviour at run time for
// diagnostics and fault injection.
//
//   DEBUG_POINT(DebugPointNames::CacheRecover);             // runs the armed action on selected passes
//   while (DEBUG_CONDITION(DebugConditionNames::SlowDownLinking))   // a named switch, optionally counted
//       std::this_thread::sleep_for(100ms);
//   DEBUG_EVENT(DebugEventNames::StorageTieringPerformTieringAging, [this](const std::string&) { Age(); });
//
// Sites name their points with the constants of DebugPointNames.h, never with literals.
//
// All three are inert until InitDebugPoints switches the facility on (DebugPointManager::enabled):
// a site then costs one relaxed load. The first pass of an enabled site registers its point once
// (function-local static) and keeps the pointer, which stays valid for the life of the process.
//
// A hit of an armed point with times t and step s: when t is not 0 and t hits have counted, nothing
// happens; otherwise the hit counts, and the action fires when (hits counted before) % s == 0. So the
// first counted hit always fires; times 5 and step 2 fire on hits 1, 3 and 5.
//
// Thread-safety: hits run on any thread while the REST thread arms and disarms. A point's fields are
// guarded by the point's own lock, so a hit never sees half of an arm; the action runs after that
// lock is released (actions may sleep or block for good).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class DebugActionBase;

struct ConditionOccurrence
{
    bool hasCount = false;
    int32_t count = 0;
};

class DebugPoint
{
public:
    DebugPoint(std::string name, std::string file, unsigned line, std::string function);

    // One pass of an enabled site.
    void Hit();

    // Arms with `action` (empty: disarm, keeping times, step and the count).
    void Arm(std::shared_ptr<DebugActionBase> action, int32_t times, int32_t step);
    void Disarm();

    const std::string& GetName() const { return m_name; }
    const std::string& GetFile() const { return m_file; }
    unsigned GetLine() const { return m_line; }
    const std::string& GetFunction() const { return m_function; }

    int32_t GetHitCount() const;
    bool IsArmed() const;

private:
    const std::string m_name;
    const std::string m_file;
    const unsigned m_line;
    const std::string m_function;

    mutable std::mutex m_lock;
    std::shared_ptr<DebugActionBase> m_action;
    int32_t m_times = 0;
    int32_t m_step = 1;
    int32_t m_hitCount = 0;
};
