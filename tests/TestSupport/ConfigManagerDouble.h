#pragma once
// A configuration manager actor for the tests of components that register for their settings or observe
// a target: RegisterActor, RegisterActorForTargets, RegisterObserver and GetTargetConfig answer with the settings of
// the target (kept per target, replaceable by the test) with the local values over them, TryGetSetting finds one of
// them, and every registration is recorded. SetLocalConfig and DeleteLocalConfig keep local values (journalled as
// "set <full name>=<value>" and "delete <full name>") and deliver each change, as a manager does, to the actor named
// like the target through Config::Configurable::SetConfig, without waiting (a deleted value comes back as the
// target's own). Everything else is refused with NotImplementedException. Header-only: for test binaries that
// link the configuration manager's area.

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Actors/CallableActor.h"
#include "ConfigManager/ConfigManagerBase.h"

class ConfigManagerDouble : public CallableActor<ConfigManagerBase>
{
public:
    ConfigManagerDouble() = default;
    // The settings every target answers with unless SetTarget gave it its own.
    explicit ConfigManagerDouble(Config::SettingList settings) : m_default(std::move(settings)) {}

    void SetTarget(const std::string& target, Config::SettingList settings)
    {
        std::lock_guard lock(m_mutex);
        m_targets[target] = std::move(settings);
    }
    // "<actor>" for RegisterActor, "<observer> -> <target>" for RegisterObserver, in call order.
    std::vector<std::string> Registrations() const
    {
        std::lock_guard lock(m_mutex);
        return m_registrations;
    }

    Config::SettingList RegisterActor(const std::string& target) override
    {
        std::lock_guard lock(m_mutex);
        m_registrations.push_back(target);
        return SettingsOf(target);
    }
    Config::SettingList RegisterObserver(const std::string& observer, const std::string& target) override
    {
        std::lock_guard lock(m_mutex);
        m_registrations.push_back(observer + " -> " + target);
        return SettingsOf(target);
    }
    Config::SettingList GetTargetConfig(const std::string& target) override
    {
        std::lock_guard lock(m_mutex);
        return SettingsOf(target);
    }

    void RegisterDefinitions(const Config::SettingDefinitionList&) override { Refuse(); }
    void RegisterDefinitionsForVersion(const VolmarkVersion&) override { Refuse(); }
    Config::SettingDefinitionList GetDefinitions() override { Refuse(); }
    Config::SettingDefinition GetDefinition(const std::string&, const std::string&) override { Refuse(); }
    Config::SettingDefinition GetDefinitionByFullName(const std::string&) override { Refuse(); }
    // Recorded as "<actor> for <target>,<target>..."; answers with the settings of every target, in order.
    Config::SettingList RegisterActorForTargets(const std::string& actor,
                                                const std::vector<std::string>& targets) override
    {
        std::lock_guard lock(m_mutex);
        std::string names;
        Config::SettingList settings;
        for (const std::string& target : targets)
        {
            names += (names.empty() ? "" : ",") + target;
            const Config::SettingList own = SettingsOf(target);
            settings.insert(settings.end(), own.begin(), own.end());
        }
        m_registrations.push_back(actor + " for " + names);
        return settings;
    }
    void SetLocalConfig(const Config::SettingList& settings) override
    {
        std::map<std::string, Config::SettingList> changed;
        {
            std::lock_guard lock(m_mutex);
            for (const Config::Setting& setting : settings)
            {
                m_local[setting.GetFullName()] = setting;
                m_localWrites.push_back("set " + setting.GetFullName() + "=" + setting.ToString());
                changed[setting.GetTargetName()].push_back(setting);
            }
        }
        Deliver(changed);
    }
    void SetGlobalConfig(const Config::SettingList&) override { Refuse(); }
    void DeleteLocalConfig(const std::vector<std::string>& names) override
    {
        std::map<std::string, Config::SettingList> changed;
        {
            std::lock_guard lock(m_mutex);
            for (const std::string& name : names)
            {
                m_local.erase(name);
                m_localWrites.push_back("delete " + name);
                std::string target, key;
                Config::SplitFullName(name, &target, &key);
                auto found = m_targets.find(target);
                if (found != m_targets.end())
                    for (const Config::Setting& setting : found->second)
                        if (setting.GetSettingName() == key)
                            changed[target].push_back(setting);
            }
        }
        Deliver(changed);
    }
    // The local writes and deletes in call order.
    std::vector<std::string> LocalWrites() const
    {
        std::lock_guard lock(m_mutex);
        return m_localWrites;
    }
    void DeleteGlobalConfig(const std::vector<std::string>&) override { Refuse(); }
    Config::EffectiveConfigMap GetEffectiveConfig() override { Refuse(); }
    std::vector<Config::ExtendedSetting> GetLocalConfig() override { Refuse(); }
    std::vector<Config::ExtendedSetting> GetGlobalConfig() override { Refuse(); }
    Config::ConfigStatusList GetConfigStatus() override { Refuse(); }
    Config::Setting GetTargetSetting(const std::string&, const std::string&) override { Refuse(); }
    // A setting of the target's own list (SetTarget) for the Default scope; with its local value for the others.
    bool TryGetSetting(const std::string& target, const std::string& name, GetSettingScope scope,
                       Config::Setting* setting) override
    {
        std::lock_guard lock(m_mutex);
        auto found = m_targets.find(target);
        if (found == m_targets.end())
            return false;
        for (const Config::Setting& candidate : scope == Default ? found->second : SettingsOf(target))
            if (candidate.GetSettingName() == name)
            {
                *setting = candidate;
                return true;
            }
        return false;
    }

private:
    [[noreturn]] static void Refuse() { VELOR_THROW(NotImplementedException("This operation is not implemented.")); }

    Config::SettingList SettingsOf(const std::string& target) const
    {
        auto found = m_targets.find(target);
        Config::SettingList settings = found == m_targets.end() ? m_default : found->second;
        for (const auto& [name, local] : m_local)
        {
            if (local.GetTargetName() != target)
                continue;
            auto same = std::find_if(settings.begin(), settings.end(),
                                     [&name = name](const Config::Setting& s) { return s.GetFullName() == name; });
            if (same == settings.end())
                settings.push_back(local);
            else
                *same = local;
        }
        return settings;
    }

    void Deliver(const std::map<std::string, Config::SettingList>& changed) const
    {
        for (const auto& [target, settings] : changed)
            if (std::shared_ptr<ActorRefBase> owner = GetActorFor(target))
            {
                auto call = Async(MessagePriority::Normal, owner, &Config::Configurable::SetConfig, settings);
                (void)call;
            }
    }

    mutable std::mutex m_mutex;
    Config::SettingList m_default;
    std::map<std::string, Config::SettingList> m_targets;
    std::map<std::string, Config::Setting> m_local;
    std::vector<std::string> m_localWrites;
    std::vector<std::string> m_registrations;
};
