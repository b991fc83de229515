// The measuring scope of one call, and the site macros that open it.
//
//   void Store::Put(...)
//   {
//       VELOR_PROFILE_FUNCTION();          // one profiler per function, named after it
//       ...
//   }
//
//   VELOR_PROFILE_MULTITHREADED("ThreadPoolDispatcher::EnqueueMailbox");  // per-thread records
//
// While ProfileManager::enabled is off a site costs one relaxed load. The first pass with profiling
// on registers the site's profiler once (function-local static, thread-safe guard); later passes
// reuse it, also after profiling was switched off and on again.
#pragma once

#include "Common/Logger/FunctionName.h"
#include "Common/Profile/ProfileManager.h"
#include "Common/Utils/Singleton.h"

#include <chrono>

class ProfileScope
{
public:
    // Opens a scope that measures nothing (profiling was off).
    ProfileScope() = default;
    // Opens a scope that adds one sample to `profiler` when it ends.
    explicit ProfileScope(Profiler* profiler) : m_profiler(profiler)
    {
        if (m_profiler)
            m_start = std::chrono::steady_clock::now();
    }
    ~ProfileScope()
    {
        if (m_profiler)
            m_profiler->TakeSample(std::chrono::steady_clock::now() - m_start);
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    std::chrono::steady_clock::time_point m_start{};
    Profiler* m_profiler = nullptr;
};

#define VELOR_PROFILE_CONCAT2(a, b) a##b
#define VELOR_PROFILE_CONCAT(a, b) VELOR_PROFILE_CONCAT2(a, b)

#define VELOR_PROFILE_FUNCTION()                                                                                       \
    ProfileScope VELOR_PROFILE_CONCAT(__profileScope, __LINE__)(                                       \
        ProfileManager::enabled.load(std::memory_order_relaxed)                                        \
            ? [](const char* signature) {                                                              \
                  static Profiler* __profiler =                                                        \
                      Singleton<ProfileManager>::Instance().Get<Profiler>(                             \
                          GetFunctionNameFromSignature(signature));                                    \
                  return __profiler;                                                                   \
              }(__PRETTY_FUNCTION__)                                                                   \
            : nullptr)

#define VELOR_PROFILE_MULTITHREADED(name)                                                                              \
    ProfileScope VELOR_PROFILE_CONCAT(__profileScope, __LINE__)(                                       \
        ProfileManager::enabled.load(std::memory_order_relaxed)                                        \
            ? [] {                                                                                     \
                  static MultithreadedProfiler* __profiler =                                           \
                      Singleton<ProfileManager>::Instance().Get<MultithreadedProfiler>(name);          \
                  thread_local Profiler* __threadProfiler = __profiler->GetThreadProfiler();          \
                  return __threadProfiler;                                                             \
              }()                                                                                      \
            : nullptr)
