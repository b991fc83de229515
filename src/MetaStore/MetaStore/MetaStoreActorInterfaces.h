#pragma once
// Interfaces the metadata store actors serve beyond the store's own faces, and the ones their peers serve:
//
//   MetaStoreControl            statistics, key store figures, store information, integrity check
//   MetaStorePing               answers at once (a debug condition delays it)
//   MetaStoreServices           the engine's start and stop of the client actor's services
//   MetaStoreDropCacheNotifier  the one observer told after the cache was dropped
//   MetaStoreDropCacheObserver  served by that observer
//   ClientMetaStoreInternal     the client actor's timer and self calls
//
// ConfigObserverRegistration: how the client actor registers, by its actor name, as an observer of a
// configuration target on the configuration manager actor and gets the target's current settings. The
// configuration manager owns that interface and sits above this area, so the engine hands the routine to
// the actor (the configuration manager's area provides one, MetaStoreConfigRegistration).

#include <functional>
#include <memory>
#include <string>

#include "KeyStore/Common/KeyStoreStats.h"
#include "MetaStore/MetaStore/MetaStoreStats.h"
#include "MetaStore/MetaStoreHash/IntegrityCheckData.h"
#include "Settings/Setting.h"

class ActorRefBase;
class ResumableActor;

class MetaStoreControl
{
public:
    virtual ~MetaStoreControl() = default;
    virtual MetaStorePerf GetPerformance() = 0;
    virtual KeyStoreStats GetKeyStoreStats() = 0;
    virtual MetaStoreInfo GetInfo() = 0;
    virtual IntegrityCheckData PerformIntegrityCheck() = 0;
};

class MetaStorePing
{
public:
    virtual ~MetaStorePing() = default;
    virtual void Ping() const = 0;
};

class MetaStoreServices
{
public:
    virtual ~MetaStoreServices() = default;
    virtual void StartServices(std::shared_ptr<ActorRefBase> configManager) = 0;
    virtual void StopServices() = 0;
};

class MetaStoreDropCacheObserver
{
public:
    virtual ~MetaStoreDropCacheObserver() = default;
    virtual void OnMetaStoreDropCache() = 0;
};

class MetaStoreDropCacheNotifier
{
public:
    virtual ~MetaStoreDropCacheNotifier() = default;
    virtual void RegisterDropCacheObserver(std::shared_ptr<ActorRefBase> observer) = 0;
    virtual void DeregisterDropCacheObserver() = 0;
};

class ClientMetaStoreInternal
{
public:
    virtual ~ClientMetaStoreInternal() = default;
    virtual void PeriodicFlush() = 0;
    virtual void OnAllMetadataInvalidated() = 0;
    virtual void FlushAccessTimeCacheAndReschedule() = 0;
};

using ConfigObserverRegistration =
    std::function<Config::SettingList(const ResumableActor& caller, const std::shared_ptr<ActorRefBase>& manager,
                                      const std::string& observerName, const std::string& target)>;
