#include "ObjectStore/RemoteCache/Actors/RemoteCacheActor.h"

RemoteCacheActor::RemoteCacheActor(std::shared_ptr<ActorRefBase> configManager, bool isAdmin)
    : m_configManager(std::move(configManager)), m_isAdmin(isAdmin)
{
}

void RemoteCacheActor::OnStart()
{
    const Config::SettingList settings =
        Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::RegisterActorForTargets, GetHost()->GetName(),
              std::vector<std::string>{Config::REMOTE_CACHE_TARGET});
    m_settings.Apply(settings);
}

void RemoteCacheActor::OnStop()
{
    m_configObservers = {};
    m_configManager.reset();
    m_settings = RemoteCacheSettings();
    CallableActor::OnStop();
}

bool RemoteCacheActor::IsCacheEnabledAndConfigured() const
{
    return m_settings.IsLocationConfigured() && m_isAdmin;
}

std::optional<RemoteCacheConfiguration> RemoteCacheActor::TryGetConfiguration() const
{
    if (!m_settings.IsLocationConfigured())
        return std::nullopt;
    return RemoteCacheConfiguration(m_settings.GetLocation());
}

void RemoteCacheActor::RegisterRemoteCacheConfigObserver(const RemoteCacheConfigHandler& handler)
{
    m_configObservers += handler;
}

void RemoteCacheActor::DeregisterRemoteCacheConfigObserver(const RemoteCacheConfigHandler& handler)
{
    m_configObservers -= handler;
}

void RemoteCacheActor::SetConfig(const Config::SettingList& settings)
{
    m_settings.Apply(settings);
    m_configObservers(TryGetConfiguration());
}

Config::EffectiveConfigMap RemoteCacheActor::GetVariableEffectiveConfig()
{
    return m_settings.GetVariableEffectiveConfig();
}

Config::ConfigStatusList RemoteCacheActor::GetConfigStatus()
{
    return m_settings.GetConfigStatus();
}
