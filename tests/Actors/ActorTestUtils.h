#pragma once
// Helpers of the actor runtime tests: a waiter for conditions reached on other threads and a recorder of
// the kill hook (the script actor and log capture come from TestSupport).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptActor.h"

// Waits (bounded, so a broken test fails instead of hanging) until `condition` holds.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Restores the default kill hook when it goes; records what KillProcess reported meanwhile.
class KillHookRecorder
{
public:
    KillHookRecorder()
    {
        ActorSystem::SetKillHook(
            [this](const std::string& text)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_texts.push_back(text);
            });
    }
    ~KillHookRecorder() { ActorSystem::SetKillHook({}); }
    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};
