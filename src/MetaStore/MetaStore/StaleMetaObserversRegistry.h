#pragma once
// The stale metadata observers registry (logger "StaleMetadata"): actors serving StaleMetadataObserver
// register with it; when the metadata store reports that all local metadata was invalidated, each gets
// one asynchronous OnStaleMetadataCleared (at the current actor's priority, not awaited). The event is
// held until notifications are enabled (the synchronizer does it when it starts a run): an invalidation
// before the first EnableNotifications gives one pass then, every later one a pass at once. Ids start at
// 1; an unknown id is refused with "Invalid registration id". Runs on the client metadata store actor.

#include <cstdint>
#include <map>
#include <memory>

#include "Common/Logger/Logger.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/StaleMetadata.h"

class StaleMetaObserversRegistry : public StaleMetadata, public MetaStoreStaleNotifications
{
public:
    StaleMetaObserversRegistry() : m_logger("StaleMetadata") {}

    uint32_t RegisterStaleMetaObserver(const std::shared_ptr<ActorRefBase>& observer) override;
    void DeregisterStaleMetaObserver(uint32_t id) override;
    void OnAllMetadataInvalidated() override;
    void EnableNotifications() override;

private:
    void NotifyObservers();

    Logger m_logger;
    std::map<uint32_t, std::shared_ptr<ActorRefBase>> m_observers;
    uint32_t m_nextId = 1;
    bool m_invalidated = false;
    bool m_notificationsEnabled = false;
};
