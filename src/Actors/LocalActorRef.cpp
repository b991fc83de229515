#include "Actors/LocalActorRef.h"

#include "Actors/ActorHostBase.h"

void LocalActorRef::Tell(std::unique_ptr<Message> message, ActorHostBase* sender)
{
    m_host->Schedule(std::move(message), sender);
}

std::string LocalActorRef::GetName() const
{
    return m_host->GetName();
}

ActorState LocalActorRef::GetState() const
{
    const ActorState state = m_host->GetState();
    const auto value = static_cast<uint8_t>(state);
    return value >= 1 && value <= 5 ? state : ActorState::UNDEFINED;
}
