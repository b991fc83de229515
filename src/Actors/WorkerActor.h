#pragma once
// Long or blocking work runs on worker actors of the actor system's "WorkerPool" instead of on the
// actor that needs it (ActorSystem::RunAsync). The pool hands each function to an idle worker (the one
// returned last), creating workers on demand without limit ("WorkerActor1", "WorkerActor2", ...; a
// warning "Too many workers created: " at every hundredth); when the worker's answer comes back, the
// worker returns to the idle queue and the caller's query is answered with the worker's result, or
// rejected with its error. Workers are children of the pool and stop with it.

#include <deque>
#include <memory>

#include "Actors/ResumableActor.h"

class WorkerActor : public ResumableActor
{
public:
    void OnReceive(std::unique_ptr<Message> message) override;
};

class WorkerPoolActor : public ResumableActor
{
public:
    static constexpr const char* NAME = "WorkerPool";

    void OnReceive(std::unique_ptr<Message> message) override;
    std::shared_ptr<ActorRefBase> AcquireChild();
    size_t GetIdleCount() const { return m_idle.size(); }

private:
    std::deque<std::shared_ptr<ActorRefBase>> m_idle;
};
