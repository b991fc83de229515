#pragma once
// The notifier: the observer registry the metadata store actor hands to the store, which hands it to the
// stage that sends change notifications. SendNotifications(allKeys, cachedKeys) converts each list once
// (application keys and values) and sends every observer of the scope one asynchronous OnRemoteUpdates
// (priority Normal, not awaited) with the changes its filter accepts; an observer that accepts none gets
// nothing, and cached-keys observers get nothing for an empty second list. Counters: messages sent per
// scope. Runs on the store's actor (the messages are sent from the current actor); no locking.

#include <cstdint>
#include <memory>
#include <vector>

#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"

class MetaStoreNotifier : public MetaStoreNotifierBase, public MetaStoreObservable
{
public:
    struct ObserverRegistration
    {
        uint32_t id;
        MetaStoreNotificationFilter filter;
        std::shared_ptr<ActorRefBase> observer;
    };

    void SendNotifications(const MetaStoreNotifications& allKeys, const MetaStoreNotifications& cachedKeys) override;
    Performance GetPerformance() const override { return m_performance; }
    uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter, const std::shared_ptr<ActorRefBase>& observer,
                              Scope scope) override;
    void DeregisterObserver(uint32_t id) override;

    static MetaStoreRemoteUpdates ToRemoteUpdates(const MetaStoreNotifications& changes);

private:
    bool NotifyObserver(const ObserverRegistration& registration, const MetaStoreRemoteUpdates& changes);

    uint32_t m_nextId = 1;
    std::vector<ObserverRegistration> m_allKeys;
    std::vector<ObserverRegistration> m_cachedKeys;
    Performance m_performance;
};
