#include "MetaStore/MetaStore/MetaStoreNotifier.h"

#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"

uint32_t MetaStoreNotifier::RegisterObserver(const MetaStoreNotificationFilter& filter,
                                             const std::shared_ptr<ActorRefBase>& observer, Scope scope)
{
    const uint32_t id = m_nextId++;
    (scope == AllKeys ? m_allKeys : m_cachedKeys).push_back(ObserverRegistration{id, filter, observer});
    return id;
}

void MetaStoreNotifier::DeregisterObserver(uint32_t id)
{
    for (auto* list : {&m_allKeys, &m_cachedKeys})
    {
        for (auto it = list->begin(); it != list->end(); ++it)
        {
            if (it->id == id)
            {
                list->erase(it);
                return;
            }
        }
    }
    VELOR_THROW(InvalidArgumentException("Invalid registration id"), id);
}

MetaStoreRemoteUpdates MetaStoreNotifier::ToRemoteUpdates(const MetaStoreNotifications& changes)
{
    MetaStoreRemoteUpdates converted;
    converted.reserve(changes.size());
    for (const auto& change : changes)
    {
        auto update = std::make_shared<MetaStoreRemoteUpdate>();
        update->operation = change->operation;
        update->key = Tuple(change->key.Unboxed());
        if (change->IsPut())
            update->value = Tuple(change->value.Unboxed());
        if (change->oldValue)
        {
            update->oldValue = Tuple(change->oldValue->Unboxed());
            update->oldKeyState = change->oldValue->GetKeyState();
        }
        converted.push_back(std::move(update));
    }
    return converted;
}

bool MetaStoreNotifier::NotifyObserver(const ObserverRegistration& registration, const MetaStoreRemoteUpdates& changes)
{
    MetaStoreRemoteUpdates accepted;
    for (const auto& change : changes)
        if (registration.filter(change->key))
            accepted.push_back(change);
    if (accepted.empty())
        return false;
    CurrentActor()->Async(MessagePriority::Normal, registration.observer, &MetaStoreObserver::OnRemoteUpdates,
                          accepted);
    return true;
}

void MetaStoreNotifier::SendNotifications(const MetaStoreNotifications& allKeys,
                                          const MetaStoreNotifications& cachedKeys)
{
    const MetaStoreRemoteUpdates all = ToRemoteUpdates(allKeys);
    for (const ObserverRegistration& registration : m_allKeys)
        if (NotifyObserver(registration, all))
            ++m_performance.allKeysNotifications;
    if (cachedKeys.empty())
        return;
    const MetaStoreRemoteUpdates cached = ToRemoteUpdates(cachedKeys);
    for (const ObserverRegistration& registration : m_cachedKeys)
        if (NotifyObserver(registration, cached))
            ++m_performance.cachedKeysNotifications;
}
