#include "Actors/ActorHost.h"

#include "Actors/ActorFactory.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/ActorSystem.h"
#include "Actors/Dispatcher.h"
#include "Actors/ExecuteGuarded.h"
#include "Actors/LocalActorRef.h"
#include "Actors/Query.h"
#include "Common/Exception/Exception.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"

namespace
{
Profiler* HostProfiler(const std::string& shortName)
{
    return Singleton<ProfileManager>::Instance().Get<Profiler>(shortName + "  OnReceive");
}
} // namespace

std::string ActorHost::ShortName(const std::string& name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

ActorHost::ActorHost(std::unique_ptr<Actor> actor, Dispatcher* dispatcher, const std::string& name,
                     std::weak_ptr<ActorRefBase> parent)
    : m_actor(std::move(actor)), m_mailbox(dispatcher->CreateMailbox()), m_dispatcher(dispatcher),
      m_parent(std::move(parent)), m_name(name), m_profiler(HostProfiler(ShortName(name))), m_logger(ShortName(name))
{
    m_actor->m_host = this;
}

ActorHost::~ActorHost()
{
    // The mailbox may still hold queries; reject them so no caller waits for an actor that is gone.
    if (m_mailbox)
    {
        while (std::unique_ptr<Message> message = m_mailbox->PullMessage())
            if (auto* query = dynamic_cast<QueryBase*>(message.get()))
                query->Reject(std::make_exception_ptr(
                    MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, __FILE__, __LINE__, m_name)));
    }
}

void ActorHost::SetSelf(std::weak_ptr<ActorRefBase> self)
{
    m_self = self;
    m_actor->m_self = std::move(self);
}

void ActorHost::SetFactory(ActorFactory* factory)
{
    m_factory = factory;
    m_actor->m_factory = factory;
}

ActorSystem* ActorHost::GetActorSystem() const
{
    return m_factory ? m_factory->GetActorSystem() : nullptr;
}

void ActorHost::Invoke(std::unique_ptr<Message> message)
{
    ExecuteSafe(
        [&]
        {
            Message* raw = message.get();
            raw->Dispatch(this, std::move(message));
        });
}

void ActorHost::Schedule(std::unique_ptr<Message> message, ActorHostBase* sender)
{
    m_mailbox->PushMessage(std::move(message));
    m_dispatcher->Schedule(shared_from_this(), sender);
}

void ActorHost::Deliver(std::unique_ptr<Message> message)
{
    m_mailbox->PushMessage(std::move(message));
    m_dispatcher->Deliver(shared_from_this());
}

void ActorHost::StartActor(std::unique_ptr<Message> message)
{
    PerformStart();
}

void ActorHost::PerformStart()
{
    const ActorState state = GetState();
    switch (state)
    {
    case ActorState::INITIAL:
    case ActorState::STOPPED:
        m_stopReported = false;
        m_actor->m_childrenStopRequested = false;
        try
        {
            DoStartActor();
        }
        catch (...)
        {
            // A failed start ends the actor: it leaves the registry (or its parent) like a stopped one.
            SetState(ActorState::STOPPED);
            OnReachedStopped();
            CompleteStopAfterFailure();
        }
        break;
    case ActorState::RUNNING:
        break;
    default:
        LOG_WARNING(m_logger, "Actor ", m_name, " can't be started because it's in state ", state);
        break;
    }
}

void ActorHost::DoStartActor()
{
    LOG_DEBUG(m_logger, "Starting actor ", m_name, "...");
    SetState(ActorState::STARTING);
    try
    {
        m_actor->OnStart();
    }
    catch (const std::exception&)
    {
        LOG_ERROR(m_logger, "Actor ", m_name,
                  " failed to start: ", GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Detailed));
        throw;
    }
    SetState(ActorState::RUNNING);
    LOG_DEBUG(m_logger, "Actor ", m_name, " started.");
}

void ActorHost::StopActor(std::unique_ptr<Message> message)
{
    PerformStop();
}

void ActorHost::PerformStop()
{
    const ActorState state = GetState();
    switch (state)
    {
    case ActorState::STARTING:
    case ActorState::RUNNING:
        try
        {
            DoStopActor();
        }
        catch (...)
        {
            LOG_WARNING(m_logger, "Actor ", m_name, " failed to stop: ",
                        GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Detailed));
            // The actor ends anyway: a stop that never completes would hold up its parent and the system.
            SetState(ActorState::STOPPED);
            OnReachedStopped();
            CompleteStopAfterFailure();
        }
        break;
    case ActorState::INITIAL:
    case ActorState::STOPPED:
        break;
    default:
        LOG_WARNING(m_logger, "Actor ", m_name, " can't be stopped because it's in state ", state);
        break;
    }
}

void ActorHost::DoStopActor()
{
    LOG_DEBUG(m_logger, "Stopping actor ", m_name, "...");
    SetState(ActorState::STOPPING);
    m_actor->OnStop();
    SetState(ActorState::STOPPED);
    OnReachedStopped();
    // An OnStop that neither stopped the children nor reported still ends the actor.
    if (m_actor->GetChildren().empty())
        TellSelfStopped();
    else if (!m_actor->m_childrenStopRequested)
        m_actor->StopChildren();
    LOG_DEBUG(m_logger, "Actor ", m_name, " stopped.");
}

void ActorHost::OnReachedStopped()
{
    // Timers still pending for this actor are told now instead of keeping it (and their waiters) alive.
    if (ActorSystem* system = GetActorSystem())
        if (std::shared_ptr<ActorRefBase> self = m_self.lock())
            system->FlushDelayedMessagesFor(self.get());
}

void ActorHost::CompleteStopAfterFailure()
{
    if (m_actor->GetChildren().empty())
        TellSelfStopped();
    else if (!m_actor->m_childrenStopRequested)
        m_actor->StopChildren();
}

void ActorHost::TellSelfStopped()
{
    if (std::shared_ptr<ActorRefBase> self = m_self.lock())
        self->Tell(std::make_unique<ActorStoppedMessage>(), nullptr);
}

void ActorHost::ActorStopped(std::unique_ptr<Message> message)
{
    ActorStoppedInternal(std::move(message));
}

void ActorHost::ActorStoppedInternal(std::unique_ptr<Message> message)
{
    // A stale report of an earlier run, or one that arrives while still running, changes nothing.
    if (GetState() != ActorState::STOPPED || !m_actor->GetChildren().empty() || m_stopReported)
        return;
    m_stopReported = true;
    if (std::shared_ptr<ActorRefBase> parent = m_parent.lock())
    {
        parent->Tell(std::make_unique<ChildStoppedMessage>(m_name), nullptr);
        return;
    }
    if (ActorSystem* system = GetActorSystem())
    {
        std::shared_ptr<ActorRefBase> self = m_self.lock();
        system->RemoveFromRegistry(m_name, self.get());
    }
}

void ActorHost::ChildStopped(std::unique_ptr<Message> message)
{
    auto* stopped = static_cast<ChildStoppedMessage*>(message.get());
    m_actor->OnChildStopped(stopped->GetName());
}

void ActorHost::ProcessMessage(std::unique_ptr<Message> message)
{
    const ActorState state = GetState();
    if (state != ActorState::STARTING && state != ActorState::RUNNING)
    {
        ProcessDeadLetter(std::move(message));
        return;
    }
    VELOR_PROFILE_FUNCTION();
    m_actor->OnReceive(std::move(message));
}

void ActorHost::ProcessDeadLetter(std::unique_ptr<Message> message) const
{
    if (ActorSystem* system = GetActorSystem())
    {
        system->ProcessDeadLetter(m_self, std::move(message));
        return;
    }
    if (auto* query = dynamic_cast<QueryBase*>(message.get()))
        query->Reject(std::make_exception_ptr(
            MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, __FILE__, __LINE__, m_name)));
}
