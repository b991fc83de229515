#pragma once
// Sets one debug condition for the lifetime of the object: switches the facility on, sets the condition
// `name`, and at the end resets it and leaves the facility as it found it, so a test repeated in one process
// starts alike.

#include <memory>
#include <string>

#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointControl.h"
#include "DevSupport/DebugPointManager.h"

class SetDebugCondition
{
public:
    explicit SetDebugCondition(std::string name)
        : m_name(std::move(name)), m_wasEnabled(DebugPointManager::enabled.exchange(true)),
          m_control(Singleton<DebugPointManager>::Instance().GetControl())
    {
        m_control->SetCondition(m_name, {});
    }
    ~SetDebugCondition()
    {
        m_control->ResetCondition(m_name);
        DebugPointManager::enabled = m_wasEnabled;
    }
    SetDebugCondition(const SetDebugCondition&) = delete;
    SetDebugCondition& operator=(const SetDebugCondition&) = delete;

private:
    std::string m_name;
    bool m_wasEnabled;
    std::shared_ptr<DebugPointControl> m_control;
};
