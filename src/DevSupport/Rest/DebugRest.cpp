#include "DevSupport/Rest/DebugRest.h"

#include "Common/Exception/CommonExceptions.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/NumberParser.h>

namespace
{
// A signed 32-bit decimal with an optional sign; anything else fails the request.
int32_t ParseInt32(const std::string& name, const std::string& value)
{
    int parsed = 0;
    if (value.empty() || !Poco::NumberParser::tryParse(value, parsed) ||
        value.find_first_not_of("+-0123456789") != std::string::npos)
        VELOR_THROW(InvalidArgumentException("Invalid integer parameter"), name, value);
    return parsed;
}

const std::string* FindExact(const HttpParameters& parameters, const std::string& name)
{
    for (const auto& [n, v] : parameters)
        if (n == name)
            return &v;
    return nullptr;
}

Poco::JSON::Array::Ptr ToArray(const std::vector<std::string>& names)
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    for (const auto& n : names)
        array->add(n);
    return array;
}

void Write(const Poco::JSON::Object& object, std::ostream* out)
{
    if (out)
        object.stringify(*out, 4);
}
} // namespace

DebugRest::DebugRest(const std::shared_ptr<DebugPointControl>& control) : m_control(control) {}

void DebugRest::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                        std::istream* in, std::ostream* out)
{
    Poco::JSON::Object answer;
    if (path == "info")
    {
        answer.set("enabled", m_control->IsEnabled());
        answer.set("debugPointsCount", m_control->DebugPointsCount());
        answer.set("debugActionsCount", m_control->DebugActionsCount());
        answer.set("debugEventsCount", m_control->DebugEventsCount());
        answer.set("debugConditonsCount", m_control->DebugConditionsCount());
    }
    else if (path == "points")
        answer.set("debugPoints", ToArray(m_control->ListDebugPoints()));
    else if (path == "actions")
        answer.set("actions", ToArray(m_control->ListActions()));
    else if (path == "events")
        answer.set("events", ToArray(m_control->ListEvents()));
    else if (path == "conditions")
        answer.set("conditions", ToArray(m_control->ListConditions()));
    else
        DefaultHttpHandler(path, headers, parameters, in, out);
    Write(answer, out);
}

void DebugRest::HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                        std::istream* in, std::ostream* out)
{
    if (path == "arm")
    {
        std::string point, action;
        int32_t times = 0, step = 1;
        for (const auto& [name, value] : parameters)
        {
            if (name == "point")
                point = value;
            else if (name == "action")
                action = value;
            else if (name == "times")
                times = ParseInt32(name, value);
            else if (name == "step")
                step = ParseInt32(name, value);
        }
        if (step == 0)
            VELOR_THROW(InvalidArgumentException("step cannot be 0"), point, action, times, step);
        if (point.empty() || action.empty())
            VELOR_THROW(InvalidArgumentException("debug/arm requires both 'point' and 'action' parameters"), point,
                        action, times, step);
        m_control->Arm(point, action, times, step);
    }
    else if (path == "disarm")
    {
        const auto* point = FindExact(parameters, "point");
        if (!point)
            VELOR_THROW(InvalidArgumentException("disarm requires a 'point' parameter"), std::string());
        m_control->Disarm(*point);
    }
    else if (path == "trigger")
    {
        const auto* event = FindExact(parameters, "event");
        const std::string name = event ? *event : std::string();
        if (name.empty() || !m_control->TriggerEvent(name))
            VELOR_THROW(InvalidArgumentException("fire requires an 'event' name of an existing event"), name);
    }
    else if (path == "set")
    {
        const auto* condition = FindExact(parameters, "condition");
        if (!condition)
            VELOR_THROW(InvalidArgumentException("set requires a 'condition' parameter"));
        ConditionOccurrence occurrence;
        if (const auto* times = FindExact(parameters, "timesToOccur"))
            occurrence = ConditionOccurrence{true, ParseInt32("timesToOccur", *times)};
        m_control->SetCondition(*condition, occurrence);
    }
    else if (path == "reset")
    {
        const auto* condition = FindExact(parameters, "condition");
        if (!condition)
            VELOR_THROW(InvalidArgumentException("reset requires a 'condition' parameter"));
        m_control->ResetCondition(*condition);
    }
    else
        DefaultHttpHandler(path, headers, parameters, in, out);
}
