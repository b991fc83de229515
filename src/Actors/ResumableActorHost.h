#pragma once
// The coroutine host of resumable (and callable) actors.
//
// Every job of the host (start, stop, message, cancellation, continuation) runs on the host's idle
// coroutine. A job either finishes there, and the same coroutine and stack take the next job, or it
// suspends in an await: it becomes a SuspendedFunc with its own stack, and the host gets a fresh idle
// coroutine on a stack from the pool. A parked call is resumed by the promise message of one of its
// futures (AwaitType::Any) or of the last of them (All), and disposed of when it finishes.
//
//   dispatcher thread                     coroutines of the host
//   Jump(job) ---- jump_fcontext -------> Trampoline: handler(job) ... Await -> jump back with request
//     <- request: park as SuspendedFunc      (its stack and context move into the SuspendedFunc)
//   ResumeActor(promise) -- jump -------> ... Await returns; the call goes on until done or next Await
//
// Stopping with calls in flight: when the host reaches STOPPED, every suspended call is resumed at once
// into ActorStoppedException (its await throws), so a callable actor rejects its query and other code
// unwinds; timers still pending for the actor are delivered at once. When the last suspended call has
// ended, the host reports the stop. Nothing waits for answers that may never come.
//
// All switching happens on the dispatcher thread that runs the host's mailbox at that moment; a parked
// call may resume on another worker. Nothing in a host is locked.

#include <list>
#include <memory>

#include "Actors/ActorHost.h"
#include "Actors/CoroutineSwitch.h"
#include "Actors/NotificationEvent.h"
#include "Actors/ResumableActorHostBase.h"
#include "Actors/StackContext.h"

class ResumableActor;
class ProfileScope;

class ResumableActorHost : public ActorHost, public ResumableActorHostBase
{
public:
    // Handler of a job: runs with the host and the job's message (deleted after the handler returns).
    using Handler = void (*)(ResumableActorHost* host, std::unique_ptr<Message>& message);

    ResumableActorHost(std::unique_ptr<Actor> actor, Dispatcher* dispatcher, const std::string& name,
                       std::weak_ptr<ActorRefBase> parent);
    ~ResumableActorHost() override;

    // ActorHostBase / ActorHost
    void StartActor(std::unique_ptr<Message> message) override;
    void StopActor(std::unique_ptr<Message> message) override;
    void ProcessMessage(std::unique_ptr<Message> message) override;
    void AwaitRunningState() override;
    bool HasCallsWaitingForStart() const override { return m_startWaiters != 0; }
    ResumableActorHostBase* AsResumableActorHostBase() override { return this; }
    void ActorStoppedInternal(std::unique_ptr<Message> message) override;
    void DoStartActor() override;
    void DoStopActor() override;

    // ResumableActorHostBase
    std::shared_ptr<FutureMessage> AwaitAny(std::unique_ptr<FutureList> futures) override;
    void AwaitAll(std::unique_ptr<FutureList> futures) override;
    void ResumeActor(std::unique_ptr<Message> promise) override;

    // Runs `message` with `handler` as a job on the idle coroutine (dispatcher thread only).
    void Jump(std::unique_ptr<Message> message, Handler handler);

    size_t GetSuspendedCount() const { return m_suspended.size(); }
    ResumableActor* GetResumableActor() const;
    NotificationEvent& GetRunningEvent() { return *m_runningEvent; }

    static StackContextPool& GetStackPool() { return StackContextPool::Instance(); }

    // Level-1 text of an exception that escaped a job (exposed for tests).
    static constexpr const char* UNHANDLED_EXCEPTION_TEXT = "Unhandled exception in actor: ";

protected:
    struct SuspendedFunc;
    struct SuspendedFuncDependency;
    struct Job;

    static void HandleStart(ResumableActorHost* host, std::unique_ptr<Message>& message);
    static void HandleStop(ResumableActorHost* host, std::unique_ptr<Message>& message);
    static void HandleProcessMessage(ResumableActorHost* host, std::unique_ptr<Message>& message);
    static void HandleThen(ResumableActorHost* host, std::unique_ptr<Message>& message);
    void PerformThen(std::unique_ptr<Message>& promise);

private:
    friend struct ResumableActorHostTrampoline;

    std::shared_ptr<FutureMessage> Suspend(std::unique_ptr<FutureList> futures, AwaitType type);
    void CreateFunctionContext(std::unique_ptr<SuspendedFuncDependency> request, void* suspendedContext,
                               std::unique_ptr<ProfileScope> scope);
    // Switches into `waiter` with `promise` (null: resumed because the host stopped).
    void ResumeSuspended(SuspendedFunc* waiter, Message* promise);
    void DisposeFunctionContext(SuspendedFunc* waiter);
    // After every switch back to the thread: at STOPPED, ends the calls still suspended.
    void AfterSwitch();
    void NewIdleCoroutine();

    std::list<std::unique_ptr<SuspendedFunc>> m_suspended;
    void* m_returnContext = nullptr;
    CoroutineSwitch::Origin m_origin;
    void* m_coroutineFake = nullptr;
    std::unique_ptr<NotificationEvent> m_runningEvent;
    void* m_context = nullptr;
    std::unique_ptr<StackContext> m_stack;
    bool m_draining = false;
    // Calls in AwaitRunningState that have not resumed yet.
    size_t m_startWaiters = 0;
};
