#pragma once
// An actor that runs test code on its coroutine, so that a test can await futures, call other actors and
// use the coroutine primitives as actor code does:
//
//   ActorSystem system;
//   ActorRef script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
//   RunOn(script, [&](ScriptActor& self) { EXPECT_EQ(self.Await(future), 3); });

#include <functional>
#include <future>
#include <utility>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"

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
