#pragma once
// The plain host: runs one message at a time on the dispatcher's thread, without coroutines. The
// resumable and callable hosts derive from it.
//
// State table (messages of other kinds reach OnReceive in STARTING and RUNNING, and are dead letters in
// INITIAL, STOPPING and STOPPED):
//
//   from                  event         to
//   INITIAL or STOPPED    StartMessage  STARTING, then RUNNING; STOPPED when OnStart throws
//   RUNNING               StartMessage  unchanged, silently
//   STARTING, STOPPING    StartMessage  unchanged, warning logged
//   STARTING or RUNNING   StopMessage   STOPPING, then STOPPED (also when OnStop throws)
//   INITIAL or STOPPED    StopMessage   unchanged, silently
//   STOPPING              StopMessage   unchanged, warning logged
//
// Ending: STOPPED says that OnStop returned; the stop is complete when the actor reports itself stopped
// (ActorStoppedMessage) and has no children left. The host then tells its parent a ChildStoppedMessage,
// or (a top-level actor, or a parent that is gone) leaves the actor system's registry and wakes the stop
// waiters. The report is made once per run. An actor whose OnStart or OnStop throws still ends STOPPED
// and still reports its stop, so nobody waits for it.

#include <memory>
#include <string>

#include "Actors/Actor.h"
#include "Actors/ActorHostBase.h"
#include "Actors/Mailbox.h"
#include "Common/Logger/Logger.h"

class ActorFactory;
class Profiler;

class ActorHost : public ActorHostBase, public std::enable_shared_from_this<ActorHost>
{
public:
    ActorHost(std::unique_ptr<Actor> actor, Dispatcher* dispatcher, const std::string& name,
              std::weak_ptr<ActorRefBase> parent);
    ~ActorHost() override;

    // MessageInvoker
    void Invoke(std::unique_ptr<Message> message) override;
    Mailbox* GetMailbox() override { return m_mailbox.get(); }

    // ActorHostBase
    void Schedule(std::unique_ptr<Message> message, ActorHostBase* sender) override;
    void Deliver(std::unique_ptr<Message> message) override;
    std::string GetName() const override { return m_name; }
    ActorState GetState() const override { return m_state.load(std::memory_order_acquire); }
    void StartActor(std::unique_ptr<Message> message) override;
    void StopActor(std::unique_ptr<Message> message) override;
    void ActorStopped(std::unique_ptr<Message> message) override;
    void ChildStopped(std::unique_ptr<Message> message) override;
    void ProcessMessage(std::unique_ptr<Message> message) override;
    void AwaitRunningState() override {}
    bool HasCallsWaitingForStart() const override { return false; }
    Logger& GetLogger() override { return m_logger; }
    Dispatcher* GetDispatcher() override { return m_dispatcher; }
    ActorSystem* GetActorSystem() const override;
    ResumableActorHostBase* AsResumableActorHostBase() override { return nullptr; }
    CallableActorHostBase* AsCallableActorHostBase() override { return nullptr; }

    virtual void ActorStoppedInternal(std::unique_ptr<Message> message);
    virtual void DoStartActor();
    virtual void DoStopActor();
    void PerformStart();
    void PerformStop();
    void ProcessDeadLetter(std::unique_ptr<Message> message) const;

    // Wiring done by the actor factory right after construction.
    void SetSelf(std::weak_ptr<ActorRefBase> self);
    void SetFactory(ActorFactory* factory);

    Actor* GetActor() const { return m_actor.get(); }
    const std::weak_ptr<ActorRefBase>& GetSelfWeak() const { return m_self; }
    const std::weak_ptr<ActorRefBase>& GetParent() const { return m_parent; }
    ActorFactory* GetFactory() const { return m_factory; }
    Profiler* GetProfiler() const { return m_profiler; }

    // The part of a name after its last "/" (the whole name without one).
    static std::string ShortName(const std::string& name);

protected:
    void SetState(ActorState state) { m_state.store(state, std::memory_order_release); }
    // After a failed start or stop: completes the stop the way Actor::OnStop would (stop the children,
    // or report at once), so the actor still leaves the registry or its parent's map.
    void CompleteStopAfterFailure();
    // Tells this host's own reference an ActorStoppedMessage.
    void TellSelfStopped();
    // Every time the state becomes STOPPED.
    virtual void OnReachedStopped();

    std::unique_ptr<Actor> m_actor;
    std::unique_ptr<Mailbox> m_mailbox;
    Dispatcher* m_dispatcher;
    std::weak_ptr<ActorRefBase> m_self;
    ActorFactory* m_factory = nullptr;
    std::weak_ptr<ActorRefBase> m_parent;
    std::string m_name;
    Profiler* m_profiler = nullptr;
    Logger m_logger;
    std::atomic<ActorState> m_state{ActorState::INITIAL};
    // Set once the stop of the current run has been reported (to the parent or the registry).
    bool m_stopReported = false;
};
