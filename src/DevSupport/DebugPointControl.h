// The operator's control interface of the debug-point facility, driven by the "debug" REST handler.
#pragma once

#include "DevSupport/DebugPoint.h"

#include <cstdint>
#include <string>
#include <vector>

class DebugPointControl
{
public:
    virtual ~DebugPointControl() = default;
    virtual bool IsEnabled() const = 0;
    virtual uint64_t DebugPointsCount() const = 0;
    virtual uint64_t DebugActionsCount() const = 0;
    virtual uint64_t DebugEventsCount() const = 0;
    virtual uint64_t DebugConditionsCount() const = 0;
    // Names in ascending byte order. Pending arms (for points not registered yet) are not points.
    virtual std::vector<std::string> ListDebugPoints() const = 0;
    virtual std::vector<std::string> ListActions() const = 0;
    virtual std::vector<std::string> ListEvents() const = 0;
    virtual std::vector<std::string> ListConditions() const = 0;
    // Arms a point (or keeps a pending arm for a point whose site has not run yet). An unknown action
    // throws InvalidArgumentException "Unknown debug action" and changes nothing. `step` must not be 0.
    virtual void Arm(const std::string& point, const std::string& action, int times, int step) = 0;
    virtual void Disarm(const std::string& point) = 0;
    // False when no event of that name exists; an exception of the callback passes to the caller.
    virtual bool TriggerEvent(const std::string& name) = 0;
    // An existing condition keeps its stored occurrence.
    virtual void SetCondition(const std::string& name, const ConditionOccurrence& occurrence) = 0;
    virtual void ResetCondition(const std::string& name) = 0;
    // One use of the condition: a counted condition answers true while its count is above 0.
    virtual bool IsConditionSet(const std::string& name) = 0;
};
