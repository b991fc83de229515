#include "DevSupport/DebugPoint.h"

#include "DevSupport/DebugAction.h"

DebugPoint::DebugPoint(std::string name, std::string file, unsigned line, std::string function)
    : m_name(std::move(name)), m_file(std::move(file)), m_line(line), m_function(std::move(function))
{
}

void DebugPoint::Hit()
{
    std::shared_ptr<DebugActionBase> fire;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_action)
            return;
        const int32_t n = m_hitCount;
        // A negative times never lets a hit count; times 0 counts every hit.
        if (m_times != 0 && n >= m_times)
            return;
        // Saturate rather than overflow for an unlimited point.
        if (n < INT32_MAX)
            m_hitCount = n + 1;
        if (n % m_step == 0)
            fire = m_action;
    }
    if (fire)
        fire->Fire(*this);
}

void DebugPoint::Arm(std::shared_ptr<DebugActionBase> action, int32_t times, int32_t step)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_action = std::move(action);
    m_times = times;
    m_step = step == 0 ? 1 : step;
    m_hitCount = 0;
}

void DebugPoint::Disarm()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_action.reset();
}

int32_t DebugPoint::GetHitCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_hitCount;
}

bool DebugPoint::IsArmed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_action != nullptr;
}
