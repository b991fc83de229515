// The process-wide debug-point manager, reached through Singleton<DebugPointManager>::Instance().
//
// It keeps the registered points, the 17 actions, pending arms, events and set conditions. The
// operator reaches it through GetControl(); sites through GetDebugPoint and the macros below.
#pragma once

#include "Common/Logger/FunctionName.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPoint.h"
#include "DevSupport/DebugPointControl.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class DebugPointManager
{
public:
    // Off at start; set once by InitDebugPoints and never cleared. Read without a lock by every site.
    static inline std::atomic<bool> enabled{false};

    class Impl;

    DebugPointManager();
    ~DebugPointManager();

    // The point of that name, registered on first request with the given location (a later site of
    // the same name shares the point and keeps the first location).
    DebugPoint* GetDebugPoint(const std::string& name, const std::string& file, unsigned line,
                              const std::string& function) const;
    // True when added; false when an event of that name exists (the first callback stays).
    bool CreateDebugEvent(const std::string& name, const std::function<void(const std::string&)>& callback);
    std::shared_ptr<DebugPointControl> GetControl() const;

private:
    std::shared_ptr<Impl> m_impl;
};

#define DEBUG_POINT(name)                                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        if (DebugPointManager::enabled.load(std::memory_order_relaxed))                                                \
        {                                                                                                              \
            static DebugPoint* _debugPoint = Singleton<DebugPointManager>::Instance().GetDebugPoint(                   \
                (name), __FILE__, __LINE__, GetFunctionNameFromSignature(__PRETTY_FUNCTION__));                        \
            _debugPoint->Hit();                                                                                        \
        }                                                                                                              \
    } while (0)

#define DEBUG_CONDITION(name)                                                                                          \
    (DebugPointManager::enabled.load(std::memory_order_relaxed) &&                                                     \
     Singleton<DebugPointManager>::Instance().GetControl()->IsConditionSet(name))

#define DEBUG_EVENT(name, callback)                                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        if (DebugPointManager::enabled.load(std::memory_order_relaxed))                                                \
        {                                                                                                              \
            static const bool _debugEventCreated =                                                                     \
                Singleton<DebugPointManager>::Instance().CreateDebugEvent((name), (callback));                         \
            (void)_debugEventCreated;                                                                                  \
        }                                                                                                              \
    } while (0)
