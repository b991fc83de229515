#include "Actors/ActorSystem.h"

#include <Poco/URI.h>
#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "Actors/ActorFactory.h"
#include "Actors/ActorHostBase.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/BlockingCallException.h"
#include "Actors/DelayedMessageScheduler.h"
#include "Actors/Dispatcher.h"
#include "Actors/LocalActorRef.h"
#include "Actors/Mailbox.h"
#include "Actors/Message.h"
#include "Actors/ThreadPoolDispatcher.h"
#include "Actors/Transport.h"
#include "Actors/WorkerActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace
{
constexpr ThreadingConfig DEFAULT_THREADING{4, 16, 80};

std::mutex g_killHookMutex;
ActorSystem::KillHook g_killHook;

bool OnRuntimeThread()
{
    return ThreadPool::IsRuntimeThread() || ResumableActorHostBase::currentActor != nullptr;
}

void DefaultKill(const std::string& text)
{
    std::cerr << text << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::_Exit(1);
}
} // namespace

ActorSystem::ActorSystem() : ActorSystem(std::make_unique<ThreadPoolDispatcher>(0, DEFAULT_THREADING)) {}

ActorSystem::ActorSystem(std::unique_ptr<Dispatcher> dispatcher)
    : Logger("ActorSystem"), m_factory(std::make_unique<ActorFactory>(this)),
      m_scheduler(std::make_unique<DelayedMessageScheduler>(DEFAULT_THREADING))
{
    // The runtime's threads use OpenSSL (digests, ciphers), which keeps an error state per thread, freed
    // when the thread ends through a thread key that OpenSSL's exit cleanup deletes. A system that lives
    // until the process exits (a function-local static) ends its threads in its destructor: initialising
    // OpenSSL first registers that cleanup before this system exists, so it runs after the destructor
    // and not before it, which would leave the workers' error states behind.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    m_dispatchers.push_back(std::move(dispatcher));
    Init();
}

ActorSystem::~ActorSystem()
{
    try
    {
        Destroy(DEFAULT_STOP_TIMEOUT_SECONDS);
    }
    catch (...)
    {
        LOG_CRITICAL(GetSystemLogger(), "Destroying the actor system failed: ",
                     GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Detailed));
    }
    m_workerPool.reset();
    // Hosts whose references are released only now still find their dispatcher.
    m_dispatchers.clear();
}

void ActorSystem::Init()
{
    m_nameCounter.store(0);
    m_workerPool = CreateActorOf(GetDefaultDispatcher(), WorkerPoolActor::NAME, [] { return new WorkerPoolActor(); });
}

Dispatcher* ActorSystem::GetDefaultDispatcher() const
{
    return m_dispatchers.empty() ? nullptr : m_dispatchers.front().get();
}

std::shared_ptr<ActorRefBase> ActorSystem::GetWorkerPool() const
{
    return m_workerPool;
}

size_t ActorSystem::GetActorCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
    return m_actors.size();
}

std::shared_ptr<ActorRefBase> ActorSystem::CreateActorOf(const std::string& name, const ActorBuilder& builder)
{
    return CreateActorOf(GetDefaultDispatcher(), name, builder);
}

std::shared_ptr<ActorRefBase> ActorSystem::CreateActorOf(Dispatcher* dispatcher, const std::string& requested,
                                                         const ActorBuilder& builder)
{
    const std::string name = requested.empty() ? std::to_string(m_nameCounter.fetch_add(1) + 1) : requested;
    {
        // The name is reserved (an entry without reference) before anything is built, so a duplicate is
        // refused without creating an actor that would run unregistered.
        std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
        if (m_destroyed)
            VELOR_THROW(InvalidStateException("The actor system is destroyed"), name);
        if (m_actors.count(name))
            VELOR_THROW(InvalidArgumentException("Actor '" + name + "' already exists in the actor system."));
        m_actors.emplace(name, nullptr);
    }
    std::shared_ptr<LocalActorRef> actor;
    try
    {
        actor = m_factory->BuildActor(builder, dispatcher, name, std::weak_ptr<ActorRefBase>());
    }
    catch (...)
    {
        std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
        m_actors.erase(name);
        m_stopCondition.notify_all();
        throw;
    }
    // The start is queued before the name can be found, and the host is scheduled once the name is
    // published: a message that another thread tells as soon as the name resolves then comes after the
    // start (queued first, and at the highest priority) instead of finding an actor that has not started
    // yet, which would take it for a dead letter and reject it.
    const std::shared_ptr<ActorHostBase>& host = actor->GetHost();
    host->GetMailbox()->PushMessage(std::make_unique<StartMessage>());
    {
        std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
        m_actors[name] = actor;
    }
    host->GetDispatcher()->Schedule(host, nullptr);
    return actor;
}

std::shared_ptr<ActorRefBase> ActorSystem::GetActorFor(const std::string& name)
{
    Poco::URI uri(name);
    if (!uri.getHost().empty())
    {
        std::shared_ptr<Transport> transport;
        {
            std::lock_guard<std::recursive_mutex> lock(m_transportsLock);
            auto it = m_transports.find(uri.getScheme());
            if (it != m_transports.end())
                transport = it->second;
        }
        return transport ? transport->CreateActorRef(uri) : nullptr;
    }
    std::string path = uri.getPath();
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
    auto it = m_actors.find(path);
    return it != m_actors.end() ? it->second : nullptr;
}

void ActorSystem::RegisterTransport(std::shared_ptr<Transport> transport)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_transportsLock);
        m_transports[transport->Scheme()] = transport;
    }
    transport->Start();
}

void ActorSystem::StopActor(const std::shared_ptr<ActorRefBase>& actor, unsigned seconds)
{
    StopActor(actor, MessagePriority::Normal, seconds);
}

void ActorSystem::StopActor(const std::shared_ptr<ActorRefBase>& actor, MessagePriority priority, unsigned seconds)
{
    if (!actor)
        return;
    actor->Tell(std::make_unique<StopMessage>(priority), nullptr);
    if (OnRuntimeThread())
    {
        // Waiting here would hold a worker the stop itself may need; the stop goes on without us.
        LOG_WARNING(GetSystemLogger(), "StopActor of ", actor->GetName(),
                    " from a thread of the actor runtime does not wait for the stop");
        return;
    }
    if (!WaitActorToStop(actor, seconds))
        KillProcess("Timeout while stopping " + actor->GetName() + " actor.");
}

bool ActorSystem::WaitActorToStop(const std::shared_ptr<ActorRefBase>& actor, unsigned seconds) const
{
    const std::string name = actor->GetName();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock<std::recursive_mutex> lock(m_actorsLock);
    auto registered = [&]
    {
        auto it = m_actors.find(name);
        return it != m_actors.end() && it->second;
    };
    while (registered())
        if (m_stopCondition.wait_until(lock, deadline) == std::cv_status::timeout)
            return !registered();
    return true;
}

void ActorSystem::StopActors()
{
    std::vector<std::shared_ptr<ActorRefBase>> actors;
    {
        std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
        for (const auto& entry : m_actors)
            if (entry.second)
                actors.push_back(entry.second);
    }
    for (const auto& actor : actors)
        actor->Tell(std::make_unique<StopMessage>(MessagePriority::Normal), nullptr);
}

bool ActorSystem::WaitAllActorsToStop(unsigned seconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock<std::recursive_mutex> lock(m_actorsLock);
    while (!m_actors.empty())
        if (m_stopCondition.wait_until(lock, deadline) == std::cv_status::timeout)
            return m_actors.empty();
    return true;
}

void ActorSystem::RemoveFromRegistry(const std::string& name, const ActorRefBase* actor)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
        auto it = m_actors.find(name);
        // Only the actor registered under the name leaves: a later actor of the same name stays.
        if (it != m_actors.end() && it->second && (!actor || it->second.get() == actor))
            m_actors.erase(it);
    }
    m_stopCondition.notify_all();
}

void ActorSystem::Destroy(unsigned seconds)
{
    // The tear-down joins the workers: impossible from one of them.
    if (OnRuntimeThread())
        VELOR_THROW(BlockingCallException());
    {
        std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
        if (m_destroyed)
            return;
        m_destroyed = true;
    }
    LOG_DEBUG(GetSystemLogger(), "Stopping the actor system.");
    {
        std::lock_guard<std::recursive_mutex> lock(m_transportsLock);
        for (const auto& entry : m_transports)
            entry.second->Stop();
    }
    StopActors();
    const bool stopped = WaitAllActorsToStop(seconds);
    // Only now: the actors' pending timers were needed while they stopped. What is still pending is
    // delivered or rejected by the scheduler's stop.
    m_scheduler->Stop();
    if (!stopped)
    {
        KillProcess("Timeout while stopping the actor system.");
        // The kill hook returned (tests): leave dispatchers and factory to the destructor, since actors
        // that did not stop may still run on them.
        return;
    }
    for (const auto& dispatcher : m_dispatchers)
        if (auto* pool = dynamic_cast<ThreadPoolDispatcher*>(dispatcher.get()))
            pool->Stop();
    std::unordered_map<std::string, std::shared_ptr<ActorRefBase>> actors;
    std::unordered_map<std::string, std::shared_ptr<Transport>> transports;
    {
        std::lock_guard<std::recursive_mutex> lock(m_actorsLock);
        actors.swap(m_actors);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_transportsLock);
        transports.swap(m_transports);
    }
}

ActorSystem::KillHook ActorSystem::SetKillHook(KillHook hook)
{
    std::lock_guard<std::mutex> lock(g_killHookMutex);
    KillHook previous = std::move(g_killHook);
    g_killHook = std::move(hook);
    return previous;
}

void ActorSystem::KillProcess(const std::string& reason)
{
    std::string text = "Forcefully terminating the process!";
    if (!reason.empty())
        text += " Reason: " + reason;
    LOG_FATAL(GetSystemLogger(), text);
    KillHook hook;
    {
        std::lock_guard<std::mutex> lock(g_killHookMutex);
        hook = g_killHook;
    }
    if (hook)
        hook(text);
    else
        DefaultKill(text);
}

void ActorSystem::ProcessDeadLetter(const std::weak_ptr<ActorRefBase>& target, std::unique_ptr<Message> message)
{
    if (IsEnabled(LogLevel::Debug))
    {
        std::shared_ptr<ActorRefBase> locked = target.lock();
        LogUnconditional(LogLevel::Debug, "Dead letter sent to ", locked ? locked->GetName() : "a deleted actor");
    }
    if (auto* query = dynamic_cast<QueryBase*>(message.get()))
    {
        std::shared_ptr<ActorRefBase> locked = target.lock();
        query->Reject(
            std::make_exception_ptr(MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, __FILE__,
                                                         __LINE__, locked ? locked->GetName() : std::string())));
    }
}

void ActorSystem::ScheduleMessageAfter(int64_t milliseconds, std::shared_ptr<ActorRefBase> target,
                                       std::unique_ptr<Message> message)
{
    m_scheduler->ScheduleAfter(milliseconds, std::move(target), std::move(message));
}

void ActorSystem::FlushDelayedMessagesFor(const ActorRefBase* target)
{
    m_scheduler->FlushFor(target);
}
