#pragma once
// Helpers of the actor runtime tests: an actor that runs test code on its coroutine, and a waiter for
// conditions reached on other threads.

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

class ScriptActor;

// Runs test code on an actor's coroutine.
class ScriptBase
{
public:
    virtual ~ScriptBase() = default;
    virtual void Run(std::function<void(ScriptActor&)> script) = 0;
    virtual int Compute(std::function<int(ScriptActor&)> script) = 0;
};

class ScriptActor : public CallableActor<ScriptBase>
{
public:
    std::function<void(ScriptActor&)> onStart;
    std::function<void(ScriptActor&)> onStop;

    void Run(std::function<void(ScriptActor&)> script) override { script(*this); }
    int Compute(std::function<int(ScriptActor&)> script) override { return script(*this); }
    void OnStart() override
    {
        if (onStart)
            onStart(*this);
    }
    void OnStop() override
    {
        if (onStop)
            onStop(*this);
        CallableActorBase::OnStop();
    }
};

// Runs `script` on `actor` and waits for it (from a test thread).
inline void RunOn(const ActorRef& actor, std::function<void(ScriptActor&)> script)
{
    ExternCall(MessagePriority::Normal, actor, &ScriptBase::Run, std::move(script));
}

// Starts `script` on `actor` without waiting.
inline std::future<void> StartOn(const ActorRef& actor, std::function<void(ScriptActor&)> script)
{
    return ExternAsync(MessagePriority::Normal, actor, &ScriptBase::Run, std::move(script));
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
