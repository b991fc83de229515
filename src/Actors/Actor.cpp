#include "Actors/Actor.h"

#include "Actors/ActorFactory.h"
#include "Actors/ActorHostBase.h"
#include "Actors/ActorSystem.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

Actor::~Actor() = default;

void Actor::OnStop()
{
    if (!m_children.empty())
    {
        StopChildren();
        return;
    }
    if (std::shared_ptr<ActorRefBase> self = m_self.lock())
        self->Tell(std::make_unique<ActorStoppedMessage>(), nullptr);
}

void Actor::OnAttachChild(std::shared_ptr<ActorRefBase> child, std::string name)
{
    if (m_children.count(name))
        VELOR_THROW(InvalidArgumentException("Child actor '" + name + "' already exists"));
    m_children.emplace(std::move(name), std::move(child));
}

void Actor::OnChildStopped(const std::string& name)
{
    m_children.erase(name);
    if (!m_children.empty() || !m_host)
        return;
    const ActorState state = m_host->GetState();
    if (state == ActorState::STOPPING || state == ActorState::STOPPED)
        if (std::shared_ptr<ActorRefBase> self = m_self.lock())
            self->Tell(std::make_unique<ActorStoppedMessage>(), nullptr);
}

std::shared_ptr<ActorRefBase> Actor::GetActorFor(const std::string& name) const
{
    ActorSystem* system = GetActorSystem();
    return system ? system->GetActorFor(name) : nullptr;
}

void Actor::ScheduleMessageAfter(int64_t milliseconds, std::shared_ptr<ActorRefBase> target,
                                 std::unique_ptr<Message> message) const
{
    ActorSystem* system = GetActorSystem();
    if (!system)
        VELOR_THROW(InvalidStateException("Cannot schedule a message outside of an actor system"));
    system->ScheduleMessageAfter(milliseconds, std::move(target), std::move(message));
}

std::shared_ptr<ActorRefBase> Actor::CreateChild(const std::string& name, ActorBuilder builder)
{
    if (!m_factory)
        VELOR_THROW(
            InvalidStateException("Cannot create a child actor if the parent does not exist in the actor system"));
    // Refused before anything is built: a duplicate child would otherwise run without a parent entry.
    if (m_children.count(name))
        VELOR_THROW(InvalidArgumentException("Child actor '" + name + "' already exists"));
    std::shared_ptr<ActorRefBase> child = m_factory->CreateActorOf(builder, name, m_self);
    OnAttachChild(child, name);
    return child;
}

void Actor::StopChildren()
{
    m_childrenStopRequested = true;
    std::vector<std::shared_ptr<ActorRefBase>> children;
    children.reserve(m_children.size());
    for (const auto& entry : m_children)
        children.push_back(entry.second);
    for (const auto& child : children)
        child->Tell(std::make_unique<StopMessage>(MessagePriority::Normal), nullptr);
}

const Logger& Actor::GetLogger() const
{
    if (m_host)
        return m_host->GetLogger();
    return Singleton<Logging>::Instance().GetRootLogger();
}

ActorSystem* Actor::GetActorSystem() const
{
    return m_factory ? m_factory->GetActorSystem() : nullptr;
}
