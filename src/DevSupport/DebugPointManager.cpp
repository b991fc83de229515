#include "DevSupport/DebugPointManager.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "DevSupport/DebugAction.h"
#include "DevSupport/RaiseAction.h"

#include <map>
#include <mutex>
#include <unordered_map>

class DebugPointManager::Impl : public DebugPointControl, public Logger
{
public:
    struct Action
    {
        std::string name;
        int32_t times = 0;
        int32_t step = 1;
    };

    Impl() : Logger("DebugPointManager")
    {
        // The actions of the core; the raises of the other areas' exceptions come from those areas.
        AddAction(std::make_shared<CrashAction>());
        AddAction(std::make_shared<SuspendAction>());
        AddAction(std::make_shared<WaitAction<3>>());
        AddAction(std::make_shared<WaitAction<15>>());
        AddAction(
            std::make_shared<RaiseAction<AssertionFailedException>>("AssertionFailedException", "Assertion failed."));
        AddAction(
            std::make_shared<RaiseAction<InvalidArgumentException>>("InvalidArgumentException", "Invalid argument"));
        AddAction(std::make_shared<RaiseAction<InitException>>("InitException", "Initialization error."));
        AddAction(std::make_shared<RaiseAction<IoException>>("IoException", "I/O error."));
        AddAction(std::make_shared<RaiseAction<UnsupportedLayoutFeatureException>>("UnsupportedLayoutFeatureException",
                                                                                   "Unsupported file layout feature."));
        AddAction(std::make_shared<SegfaultAction>());
        AddAction(std::make_shared<StackOverflowAction>());
        m_pendingArms.max_load_factor(1.0f);
    }

    DebugPoint* GetDebugPoint(const std::string& name, const std::string& file, unsigned line,
                              const std::string& function)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        auto it = m_points.find(name);
        if (it != m_points.end())
            return it->second.get();
        auto point = std::make_shared<DebugPoint>(name, file, line, function);
        auto pending = m_pendingArms.find(name);
        if (pending != m_pendingArms.end())
        {
            point->Arm(m_actions.at(pending->second.name), pending->second.times, pending->second.step);
            m_pendingArms.erase(pending);
        }
        return m_points.emplace(name, std::move(point)).first->second.get();
    }

    bool CreateDebugEvent(const std::string& name, const std::function<void(const std::string&)>& callback)
    {
        std::lock_guard<std::mutex> lock(m_eventsLock);
        return m_events.emplace(name, callback).second;
    }

    bool IsEnabled() const override { return DebugPointManager::enabled.load(); }

    uint64_t DebugPointsCount() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return m_points.size();
    }
    uint64_t DebugActionsCount() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return m_actions.size();
    }
    uint64_t DebugEventsCount() const override
    {
        std::lock_guard<std::mutex> lock(m_eventsLock);
        return m_events.size();
    }
    uint64_t DebugConditionsCount() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return m_conditions.size();
    }

    std::vector<std::string> ListDebugPoints() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return Keys(m_points);
    }
    std::vector<std::string> ListActions() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return Keys(m_actions);
    }
    std::vector<std::string> ListEvents() const override
    {
        std::lock_guard<std::mutex> lock(m_eventsLock);
        return Keys(m_events);
    }
    std::vector<std::string> ListConditions() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return Keys(m_conditions);
    }

    void Arm(const std::string& point, const std::string& action, int times, int step) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        auto a = m_actions.find(action);
        if (a == m_actions.end())
            VELOR_THROW(InvalidArgumentException("Unknown debug action"), point, action);
        if (step == 0)
            VELOR_THROW(InvalidArgumentException("step cannot be 0"), point, action, times, step);
        auto p = m_points.find(point);
        if (p != m_points.end())
            p->second->Arm(a->second, times, step);
        else
            m_pendingArms[point] = Action{action, times, step};
        if (IsEnabled(LogLevel::Info))
            LogUnconditional(LogLevel::Info, "Debug point ", point, " armed, action = ", action,
                             ", times = ", times == 0 ? std::string("unlimited") : std::to_string(times),
                             ", step = ", step);
    }

    void Disarm(const std::string& point) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        auto p = m_points.find(point);
        if (p != m_points.end())
            p->second->Disarm();
        else
            m_pendingArms.erase(point);
        if (Logger::IsEnabled(LogLevel::Info))
            LogUnconditional(LogLevel::Info, "Debug point ", point, " disarmed");
    }

    bool TriggerEvent(const std::string& name) override
    {
        std::function<void(const std::string&)> callback;
        {
            std::lock_guard<std::mutex> lock(m_eventsLock);
            auto it = m_events.find(name);
            if (it == m_events.end())
                return false;
            callback = it->second;
        }
        callback(name);
        return true;
    }

    void SetCondition(const std::string& name, const ConditionOccurrence& occurrence) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_conditions.emplace(name, occurrence);
        if (Logger::IsEnabled(LogLevel::Info))
            LogUnconditional(LogLevel::Info, "Debug condition ", name, " set ",
                             occurrence.hasCount ? "with occurrence " + std::to_string(occurrence.count)
                                                 : std::string("without specified occurrence"));
    }

    void ResetCondition(const std::string& name) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_conditions.erase(name);
        if (Logger::IsEnabled(LogLevel::Info))
            LogUnconditional(LogLevel::Info, "Debug condition ", name, " reset");
    }

    bool IsConditionSet(const std::string& name) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        auto it = m_conditions.find(name);
        if (it == m_conditions.end())
            return false;
        if (!it->second.hasCount)
            return true;
        if (it->second.count > 0)
        {
            --it->second.count;
            return true;
        }
        return false;
    }

    void AddAction(std::shared_ptr<DebugAction> action)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const std::string name = action->GetName();
        m_actions.emplace(name, std::move(action));
    }

    using Logger::IsEnabled;

private:
    template <class Map> static std::vector<std::string> Keys(const Map& map)
    {
        std::vector<std::string> keys;
        keys.reserve(map.size());
        for (const auto& [k, v] : map)
            keys.push_back(k);
        return keys;
    }

    mutable std::recursive_mutex m_lock;
    std::map<std::string, std::shared_ptr<DebugPoint>> m_points;
    std::map<std::string, std::shared_ptr<DebugActionBase>> m_actions;
    std::unordered_map<std::string, Action> m_pendingArms;
    mutable std::mutex m_eventsLock;
    std::map<std::string, std::function<void(const std::string&)>> m_events;
    std::map<std::string, ConditionOccurrence> m_conditions;
};

DebugPointManager::DebugPointManager() : m_impl(std::make_shared<Impl>()) {}
DebugPointManager::~DebugPointManager() = default;

DebugPoint* DebugPointManager::GetDebugPoint(const std::string& name, const std::string& file, unsigned line,
                                             const std::string& function) const
{
    return m_impl->GetDebugPoint(name, file, line, function);
}

bool DebugPointManager::CreateDebugEvent(const std::string& name,
                                         const std::function<void(const std::string&)>& callback)
{
    return m_impl->CreateDebugEvent(name, callback);
}

std::shared_ptr<DebugPointControl> DebugPointManager::GetControl() const
{
    return m_impl;
}

void DebugPointManager::RegisterAction(std::shared_ptr<DebugAction> action)
{
    m_impl->AddAction(std::move(action));
}
