#include "Sdk/TupleKeyStoreActorProxy.h"

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Common/Exception/CommonExceptions.h"

namespace VelorNativeSdk
{
TupleKeyStoreActorProxy::TupleKeyStoreActorProxy(ActorSystem* actorSystem) : m_actorSystem(actorSystem) {}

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

std::shared_ptr<TupleWriteBatch> TupleKeyStoreActorProxy::CreateWriteBatch() const
{
    return ExternCall(MessagePriority::Normal, GetActor(), &TupleKeyStore::CreateWriteBatch);
}

void TupleKeyStoreActorProxy::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    ExternCall(MessagePriority::Normal, GetActor(), &TupleKeyStore::Commit, std::move(batch));
}

std::unique_ptr<TupleIterator> TupleKeyStoreActorProxy::GetIterator(const KeyRangeQuery& query) const
{
    return ExternCall(MessagePriority::Normal, GetActor(), &TupleKeyStore::GetIterator, query);
}

void TupleKeyStoreActorProxy::Flush()
{
    ExternCall(MessagePriority::Normal, GetActor(), &TupleKeyStore::Flush);
}
} // namespace VelorNativeSdk
