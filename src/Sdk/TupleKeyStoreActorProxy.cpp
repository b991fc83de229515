#include "Sdk/TupleKeyStoreActorProxy.h"

#include "Actors/ActorSystem.h"
#include "Common/Exception/CommonExceptions.h"

namespace VelorNativeSdk
{
TupleKeyStoreActorProxy::TupleKeyStoreActorProxy(ActorSystem* actorSystem)
    : ActorFace(nullptr), m_actorSystem(actorSystem)
{
}

TupleKeyStoreActorProxy::~TupleKeyStoreActorProxy() = default;

std::shared_ptr<ActorRefBase> TupleKeyStoreActorProxy::GetActor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_actor && m_actorSystem)
        m_actor = m_actorSystem->GetActorFor(ACTOR_NAME);
    if (!m_actor)
        VELOR_THROW(InitException("Initialization error."), ACTOR_NAME);
    return m_actor;
}
} // namespace VelorNativeSdk
