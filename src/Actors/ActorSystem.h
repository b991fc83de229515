#pragma once
// The runtime of one process part (each linked volmark's client daemon has its own): the default
// dispatcher, the factory, the registry of top-level actors by name, the transports, the delayed-message
// scheduler, the worker pool and the orderly shut-down of all of it.
//
//   ActorSystem system;                                       // default dispatcher + "WorkerPool"
//   auto store = system.CreateActorOf(system.GetDefaultDispatcher(), "Store", [] { return new StoreActor; });
//   int n = ExternCall(MessagePriority::Normal, store, &StoreBase::Count);
//   system.StopActor(store, 300);
//   system.Destroy(300);                                      // also run by the destructor
//
// Names: CreateActorOf refuses a name that is registered already ("Actor '<name>' already exists in the
// actor system.") before it builds anything; an empty name is replaced by the next number (1, 2, ...).
// GetActorFor resolves plain names (an optional leading "/") in the registry and names with scheme and
// host through the transport of the scheme.
//
// Stopping: StopActor tells a StopMessage and waits until the actor left the registry (called on a thread
// of the runtime, it does not wait: that would hold a worker the stop may need). Destroy stops the
// transports, then every registered actor, waits for the registry to empty, and only then stops the
// delayed-message thread (whose pending messages are delivered or rejected, never silently dropped) and
// tears down dispatchers and factory. An actor whose OnStart or OnStop throws still leaves the registry,
// and suspended calls of a stopped actor end at once, so a stop time-out is not reached on the normal
// paths. If one is reached anyway, KillProcess is the last resort: it logs the reason first, then calls
// the kill hook (tests replace it; the default writes the reason to standard error and ends the process
// with status 1 after 3 seconds).
//
// Thread-safety: every operation may be called from any thread, inside or outside actors, except Destroy,
// which joins the workers and throws BlockingCallException on a thread of the runtime. Two recursive
// locks (transports, actors), never held together; messages are always told outside them.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Actors/Actor.h"
#include "Actors/ActorRefBase.h"
#include "Actors/AsyncFunctionMessage.h"
#include "Actors/MessagePriority.h"
#include "Actors/Query.h"
#include "Actors/ResumableActor.h"
#include "Actors/ResumableActorHostBase.h"
#include "Common/Logger/Logger.h"

class ActorFactory;
class DelayedMessageScheduler;
class Dispatcher;
class Transport;

class ActorSystem : private Logger
{
public:
    static constexpr unsigned DEFAULT_STOP_TIMEOUT_SECONDS = 300;
    // What KillProcess does after logging; replaced by tests. Receives the full text.
    using KillHook = std::function<void(const std::string& text)>;

    // With the default dispatcher: a ThreadPoolDispatcher of thread count 0 and configuration 4, 16, 80.
    ActorSystem();
    explicit ActorSystem(std::unique_ptr<Dispatcher> dispatcher);
    ActorSystem(const ActorSystem&) = delete;
    ActorSystem& operator=(const ActorSystem&) = delete;
    virtual ~ActorSystem();

    // Resets the name counter and creates the "WorkerPool" actor.
    void Init();

    std::shared_ptr<ActorRefBase> CreateActorOf(Dispatcher* dispatcher, const std::string& name,
                                                const ActorBuilder& builder);
    // On the default dispatcher.
    std::shared_ptr<ActorRefBase> CreateActorOf(const std::string& name, const ActorBuilder& builder);

    virtual std::shared_ptr<ActorRefBase> GetActorFor(const std::string& name);
    void RegisterTransport(std::shared_ptr<Transport> transport);

    void StopActor(const std::shared_ptr<ActorRefBase>& actor, unsigned seconds);
    void StopActor(const std::shared_ptr<ActorRefBase>& actor, MessagePriority priority, unsigned seconds);
    bool WaitActorToStop(const std::shared_ptr<ActorRefBase>& actor, unsigned seconds) const;
    void StopActors();
    bool WaitAllActorsToStop(unsigned seconds) const;
    void Destroy(unsigned seconds);

    // Last resort for a stop that timed out: logs, then runs the kill hook.
    virtual void KillProcess(const std::string& reason);
    // Replaces the process-wide kill hook; an empty hook restores the default. Returns the previous one.
    static KillHook SetKillHook(KillHook hook);

    // For every message an actor cannot take: logs it and rejects queries with ActorStoppedException.
    void ProcessDeadLetter(const std::weak_ptr<ActorRefBase>& target, std::unique_ptr<Message> message);
    void ScheduleMessageAfter(int64_t milliseconds, std::shared_ptr<ActorRefBase> target,
                              std::unique_ptr<Message> message);
    // Tells at once the delayed messages still pending for `target` (called when it stops).
    void FlushDelayedMessagesFor(const ActorRefBase* target);

    // Runs `function` on a worker actor of the pool; must be called on a resumable actor's coroutine.
    // The caller usually awaits the future.
    template <class F> std::shared_ptr<Future<std::invoke_result_t<F&>>> RunAsync(F&& function)
    {
        using R = std::invoke_result_t<F&>;
        ResumableActor* current = ResumableActorHostBase::currentActor;
        std::weak_ptr<ActorRefBase> sender = current ? current->GetSelfWeak() : std::weak_ptr<ActorRefBase>();
        auto question = std::make_unique<AsyncFunctionMessage<R>>(std::function<R()>(std::forward<F>(function)));
        std::shared_ptr<ActorRefBase> pool = GetWorkerPool();
        auto promise = std::make_unique<Promise<R>>(std::weak_ptr<ActorRefBase>(pool));
        auto query = std::make_unique<Query<R>>(sender, std::move(question), std::move(promise));
        auto future = query->GetTypedFuture();
        pool->Tell(std::move(query), nullptr);
        return future;
    }

    Dispatcher* GetDefaultDispatcher() const;
    ActorFactory* GetFactory() const { return m_factory.get(); }
    std::shared_ptr<ActorRefBase> GetWorkerPool() const;
    size_t GetActorCount() const;
    bool IsDestroyed() const { return m_destroyed; }

    // Called by a top-level host when its stop is complete: removes `name` when it is still registered
    // for `actor` and wakes the stop waiters.
    void RemoveFromRegistry(const std::string& name, const ActorRefBase* actor);

    const Logger& GetSystemLogger() const { return *this; }

private:
    mutable std::recursive_mutex m_transportsLock;
    mutable std::recursive_mutex m_actorsLock;
    std::unordered_map<std::string, std::shared_ptr<Transport>> m_transports;
    std::unordered_map<std::string, std::shared_ptr<ActorRefBase>> m_actors;
    std::unique_ptr<ActorFactory> m_factory;
    std::vector<std::unique_ptr<Dispatcher>> m_dispatchers;
    std::atomic<int32_t> m_nameCounter{0};
    std::shared_ptr<ActorRefBase> m_workerPool;
    std::unique_ptr<DelayedMessageScheduler> m_scheduler;
    mutable std::condition_variable_any m_stopCondition;
    bool m_destroyed = false;
};
