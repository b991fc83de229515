#pragma once
// Arms one debug point for the lifetime of the object: switches the facility on (the manager and its
// action table exist once the areas' libraries are initialised), arms `point` with `action`, and at the end
// disarms it and leaves the facility as it found it, so a test repeated in one process starts alike.

#include <memory>
#include <string>

#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointControl.h"
#include "DevSupport/DebugPointManager.h"

class ArmedDebugPoint
{
public:
    ArmedDebugPoint(std::string point, const std::string& action, int times = 1, int step = 1)
        : m_point(std::move(point)), m_wasEnabled(DebugPointManager::enabled.exchange(true)),
          m_control(Singleton<DebugPointManager>::Instance().GetControl())
    {
        m_control->Arm(m_point, action, times, step);
    }
    ~ArmedDebugPoint()
    {
        m_control->Disarm(m_point);
        DebugPointManager::enabled = m_wasEnabled;
    }
    ArmedDebugPoint(const ArmedDebugPoint&) = delete;
    ArmedDebugPoint& operator=(const ArmedDebugPoint&) = delete;

private:
    std::string m_point;
    bool m_wasEnabled;
    std::shared_ptr<DebugPointControl> m_control;
};
