// The process-wide debug-point manager, reached through Singleton<DebugPointManager>::Instance().
//
// It keeps the registered points, the action registry, pending arms, events and set conditions. The
// operator reaches it through GetControl(); sites through GetDebugPoint and the macros below, naming
// their points with the constants of DebugPointNames.h.
//
// Actions: the manager registers the ones that know no area ("Crash", "Suspend", "Wait3", "Wait15",
// "Segfault", "StackOverflow" and the raises of Common's exceptions); every other area registers its
// own (RaiseAction.h) from its library's initialisation function, which the daemon calls at start. With
// every area initialised the registry holds 17 actions.
#pragma once

#include "Common/Logger/FunctionName.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPoint.h"
#include "DevSupport/DebugPointControl.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class DebugAction;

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
    // Adds an action that operators can arm by its name; a second action of a name is ignored (the
    // first stays). Safe on any thread, before or after debug points are enabled.
    void RegisterAction(std::shared_ptr<DebugAction> action);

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
