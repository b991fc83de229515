#pragma once
// Helpers of the actor runtime tests: a log recorder, an actor that runs test code on its coroutine, and
// a waiter for conditions reached on other threads.

#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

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

// Records the records of one logger (by name; "" is the root logger) while it lives. Loggers created
// meanwhile inherit the recording channel; they are given their previous channel back at the end.
class LogRecorder
{
public:
    explicit LogRecorder(const std::string& name, int level = Poco::Message::PRIO_TRACE)
        : m_logger((Singleton<Logging>::Instance(), Poco::Logger::get(name))), m_state(std::make_shared<State>()),
          m_channel(new Channel(m_state))
    {
        // The back end (built first above) hands its channel to the root logger when it starts.
        m_previousChannel = m_logger.getChannel();
        m_previousLevel = m_logger.getLevel();
        m_logger.setChannel(m_channel);
        m_logger.setLevel(level);
    }
    ~LogRecorder()
    {
        std::vector<std::string> names;
        Poco::Logger::names(names);
        for (const auto& name : names)
        {
            Poco::Logger& logger = Poco::Logger::get(name);
            if (logger.getChannel().get() == m_channel.get())
            {
                logger.setChannel(m_previousChannel);
                logger.setLevel(m_previousLevel);
            }
        }
        m_logger.setChannel(m_previousChannel);
        m_logger.setLevel(m_previousLevel);
    }

    std::vector<std::pair<int, std::string>> Records() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->records;
    }
    // Records at `level` (any level for 0) that contain `text`.
    size_t Count(const std::string& text, int level = 0) const
    {
        size_t n = 0;
        for (const auto& record : Records())
            if ((level == 0 || record.first == level) && record.second.find(text) != std::string::npos)
                ++n;
        return n;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::vector<std::pair<int, std::string>> records;
    };
    class Channel : public Poco::Channel
    {
    public:
        explicit Channel(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        void log(const Poco::Message& message) override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->records.emplace_back(message.getPriority(), message.getText());
        }

    private:
        std::shared_ptr<State> m_state;
    };

    Poco::Logger& m_logger;
    std::shared_ptr<State> m_state;
    Poco::Channel::Ptr m_channel;
    Poco::Channel::Ptr m_previousChannel;
    int m_previousLevel = 0;
};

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
