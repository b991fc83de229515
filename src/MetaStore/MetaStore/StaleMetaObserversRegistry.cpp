#include "MetaStore/MetaStore/StaleMetaObserversRegistry.h"

#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"

uint32_t StaleMetaObserversRegistry::RegisterStaleMetaObserver(const std::shared_ptr<ActorRefBase>& observer)
{
    const uint32_t id = m_nextId++;
    m_observers.emplace(id, observer);
    return id;
}

void StaleMetaObserversRegistry::DeregisterStaleMetaObserver(uint32_t id)
{
    if (m_observers.erase(id) == 0)
        VELOR_THROW(InvalidArgumentException("Invalid registration id"), id);
}

void StaleMetaObserversRegistry::OnAllMetadataInvalidated()
{
    m_invalidated = true;
    if (m_notificationsEnabled)
        NotifyObservers();
}

void StaleMetaObserversRegistry::EnableNotifications()
{
    if (m_notificationsEnabled)
        return;
    m_notificationsEnabled = true;
    if (m_invalidated)
        NotifyObservers();
}

void StaleMetaObserversRegistry::NotifyObservers()
{
    LOG_INFO(m_logger, "Notifying observers about stale metadata invalidation...");
    const auto observers = m_observers;
    ResumableActor* current = CurrentActor();
    for (const auto& [id, observer] : observers)
        current->Async(current->GetCurrentPriority(), observer, &StaleMetadataObserver::OnStaleMetadataCleared);
    LOG_INFO(m_logger, "Stale metadata observers notified!");
}
