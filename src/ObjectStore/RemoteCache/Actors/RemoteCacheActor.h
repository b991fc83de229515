#pragma once
// RemoteCacheActor ("RemoteCacheActor"): owns the section "Corvane" of the configuration manager and
// hands the remote cache location out as a RemoteCacheConfiguration.
//
//   OnStart            registers for the section (RegisterActorForTargets) and applies its settings
//   SetConfig          applies a changed list, then calls every observer, in registration order, with
//                      the configuration in force (also when nothing changed; empty when the location
//                      was cleared)
//   TryGetConfiguration         the configuration of the location, empty without one
//   IsCacheEnabledAndConfigured a location and an administrator as the current member
//   OnUserPrivilegeChanged      the member's new administrator flag; OnUserDeleted does nothing
//
// Observers: registering an observer equal to one registered already (EventHandlerBase::Equals) changes
// nothing; deregistering removes the first equal one. A handler that reaches an actor only posts a
// message, so no observer holds up the actor. All operations run on the actor, one at a time.

#include <memory>
#include <optional>

#include "Actors/CallableActor.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "FileSystem/Auth/UserStateObserver.h"
#include "ObjectStore/RemoteCache/Actors/RemoteCacheBase.h"
#include "ObjectStore/RemoteCache/Settings/RemoteCacheSettings.h"

class RemoteCacheActor : public CallableActor<RemoteCacheBase, RemoteCacheConfigObservableBase, Config::Configurable,
                                              Auth::UserStateObserver>
{
public:
    static constexpr const char* ACTOR_NAME = "RemoteCacheActor";

    RemoteCacheActor(std::shared_ptr<ActorRefBase> configManager, bool isAdmin);

    void OnStart() override;
    void OnStop() override;

    bool IsCacheEnabledAndConfigured() const override;
    std::optional<RemoteCacheConfiguration> TryGetConfiguration() const override;

    void RegisterRemoteCacheConfigObserver(const RemoteCacheConfigHandler& handler) override;
    void DeregisterRemoteCacheConfigObserver(const RemoteCacheConfigHandler& handler) override;

    void SetConfig(const Config::SettingList& settings) override;
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override;
    Config::ConfigStatusList GetConfigStatus() override;

    void OnUserDeleted() override {}
    void OnUserPrivilegeChanged(bool isAdmin) override { m_isAdmin = isAdmin; }

private:
    RemoteCacheSettings m_settings;
    Event<const std::optional<RemoteCacheConfiguration>&> m_configObservers;
    std::shared_ptr<ActorRefBase> m_configManager;
    bool m_isAdmin;
};
