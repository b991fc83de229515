// The settings half of the data cache actor: the "DataCache" section into the settings record, what it
// writes back, what it reports as effective and as apply status, and the size with its resizes.

#include <algorithm>

#include <boost/filesystem/operations.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheAdapter.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/Interfaces/DataCacheSettings.h"
#include "BlockStore/Cache/PeriodicCallHelper.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Utils/DataSizeFormatter.h"
#include "ConfigManager/ConfigManager.h"

namespace BlockStore
{

namespace
{
constexpr uint64_t MIB = uint64_t(1) << 20;

std::string Size(uint64_t bytes)
{
    return DataSizeFormatter::Format(bytes, DataSizeFormatter::Binary);
}

std::string FullName(const char* key)
{
    return Config::Setting::ConstructFullName(Config::DATA_CACHE_TARGET, key);
}

Config::ConfigApplyStatus ApplyStatus(const std::string& message, const std::string& key, bool restartNeeded)
{
    Config::ConfigApplyStatus status;
    status.restartNeeded = restartNeeded;
    if (!message.empty())
    {
        status.status = Config::ConfigApplyStatus::NotApplied;
        status.message = message;
        status.code = key;
    }
    return status;
}
} // namespace

Config::SettingList CacheAdapter::RegisterSettingsOwner()
{
    if (m_configManager)
        return Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::RegisterActor,
                     std::string(Config::DATA_CACHE_TARGET));
    // Without a manager the section's defaults apply, listed in name order as a manager lists them.
    Config::SettingList defaults;
    for (const Config::SettingDefinition& definition : Config::GetDataCacheSettings())
        defaults.push_back(definition.GetDefaultValue());
    std::sort(defaults.begin(), defaults.end(),
              [](const Config::Setting& a, const Config::Setting& b) { return a.GetFullName() < b.GetFullName(); });
    return defaults;
}

void CacheAdapter::OverrideSettings(Config::SettingList* settings, const Config::SettingList& overrides)
{
    if (settings->empty() || overrides.empty())
        return;
    for (const Config::Setting& override : overrides)
        for (Config::Setting& setting : *settings)
            if (setting.GetFullName() == override.GetFullName())
                setting = override;
}

void CacheAdapter::ApplySettings(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
    {
        const std::string& key = setting.GetSettingName();
        try
        {
            if (key == "Enabled")
                m_settings.enabled = Config::GetBool(setting);
            else if (key == "UploadDelay")
                m_settings.uploadDelay = Config::GetUint32(setting);
            else if (key == "ScheduleUploadInterval")
                m_settings.scheduleUploadInterval = Config::GetUint32(setting);
            else if (key == "PageIndexFlushInterval")
                m_settings.pageIndexFlushInterval = Config::GetUint32(setting);
            else if (key == "Size")
                SetSize(uint64_t(Config::GetUint32(setting)) * MIB);
            else if (key == "Capacity")
                SetSize(Config::GetUint64(setting));
            else if (key == "Location")
            {
                m_settings.location = Config::GetString(setting);
                SetLocationStatus({}, {});
            }
            else if (key == "LocationEffective")
                m_settings.effectiveLocation = Config::GetString(setting);
            else if (key == "RetryResizeInterval")
                m_settings.retryResizeInterval = Config::GetUint32(setting);
            else if (key == "Id")
                m_settings.id = Config::GetString(setting);
        }
        catch (const std::exception& e)
        {
            // One setting of another type leaves the record as it was for that setting only.
            LOG_ERROR(Log(), "Cannot apply the setting ", setting.GetFullName(), ": ", GetExceptionInnerWhat(e));
        }
    }
}

void CacheAdapter::SetConfig(const Config::SettingList& settings)
{
    ApplySettings(settings);
}

void CacheAdapter::SetConfigList(const Config::SettingList& settings)
{
    if (m_configManager)
        Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::SetLocalConfig, settings);
}

void CacheAdapter::DeleteConfigList(const std::vector<std::string>& names)
{
    if (m_configManager)
        Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::DeleteLocalConfig, names);
}

Config::EffectiveConfigMap CacheAdapter::GetVariableEffectiveConfig()
{
    Config::EffectiveConfigMap map;
    const std::string target = Config::DATA_CACHE_TARGET;
    if (IsActive())
    {
        const uint64_t capacity = m_engine->GetConfiguredCapacity();
        Config::ConfigManager::AddEffectiveConfig(
            &map, target, "Size", TupleElement(boost::numeric_cast<uint32_t>((capacity + MIB - 1) / MIB)),
            std::nullopt);
        Config::ConfigManager::AddEffectiveConfig(&map, target, "Capacity", TupleElement(capacity), std::nullopt);
    }
    else
    {
        Config::ConfigManager::AddNullEffectiveConfig(&map, target, "Size");
        Config::ConfigManager::AddNullEffectiveConfig(&map, target, "Capacity");
    }
    Config::ConfigManager::AddEffectiveConfig(&map, target, "Location", TupleElement(m_settings.effectiveLocation),
                                              std::nullopt);
    Config::ConfigManager::AddEffectiveConfig(&map, target, "Id", TupleElement(m_settings.id), std::nullopt);
    return map;
}

Config::ConfigStatusList CacheAdapter::GetConfigStatus()
{
    Config::ConfigStatusList statuses;
    if (m_engine && m_engine->GetLastResizeStatus() != CacheResizeStatus::Ok)
    {
        const auto& [message, key] = GetResizeStatusMessage(m_engine->GetLastResizeStatus());
        statuses.emplace_back(FullName("Size"), ApplyStatus(message, key, false));
    }
    if (CacheLocationSettingChanged())
        statuses.emplace_back(FullName("Location"), ApplyStatus(m_locationStatus.message, m_locationStatus.key, true));
    return statuses;
}

const std::pair<std::string, std::string>& CacheAdapter::GetResizeStatusMessage(CacheResizeStatus status)
{
    static const std::pair<std::string, std::string> table[] = {
        {"", ""},
        {"Shrinking cache down to configured size...", "Cache.Size.Shrinking"},
        {"Cannot shrink cache due to 'pinned' data or disconnected cloud backend.", "Cache.Size.RetryShrink"},
        {"Compacting cache down to configured size...", "Cache.Size.Compact"},
        {"Not enough disk space to expand the cache.", "Cache.Size.NoSpace"},
    };
    const size_t index = static_cast<size_t>(status);
    return table[index < std::size(table) ? index : 0];
}

// Size and resize

void CacheAdapter::SetSize(uint64_t bytes)
{
    m_settings.SetSize(bytes);
    if (IsActive())
        TryResizeCache(0);
    LOG_INFO(Log(), "Reconfigured cache size to ", Size(m_settings.size), " with ", m_settings.GetPageCount(),
             " pages.");
}

void CacheAdapter::TryResizeCache(uint64_t delayMs)
{
    if (m_resizeScheduled)
        return;
    m_resizeScheduled = true;
    std::shared_ptr<ActorRefBase> self = GetSelf();
    if (!self)
        return;
    if (delayMs != 0)
    {
        auto call = AsyncAfter(GetCurrentPriority(), static_cast<int64_t>(delayMs), self, &CacheControl::ResizeCache);
        (void)call;
    }
    else
    {
        auto call = Async(MessagePriority::High, self, &CacheControl::ResizeCache);
        (void)call;
    }
}

void CacheAdapter::ResizeCache()
{
    m_resizeScheduled = false;
    if (!m_engine)
        return;
    const CacheResizeStatus status = m_engine->ApplyConfiguredSize();
    // A retry never comes at once: a resize that pinned data or a full disk stops would otherwise be tried
    // again and again at high priority.
    if (status == CacheResizeStatus::RetryShrink || status == CacheResizeStatus::NoSpace)
        TryResizeCache(RetryResizeDelay(m_settings.retryResizeInterval));
}

void CacheAdapter::CompactFinished(bool pinsDropped)
{
    if (pinsDropped)
        OnCacheCompacted();
}

bool CacheAdapter::ShouldRequestExpand(uint64_t initializedPages, uint64_t totalPages, uint64_t* newPageCount) const
{
    const uint64_t page = m_settings.pageSize;
    const bool needed = m_engine && m_engine->NeedsExpand();
    if (!needed && totalPages * page >= initializedPages * page + Cache::EXPAND_CHUNK_SIZE)
        return false;
    if (newPageCount)
        *newPageCount =
            std::min(totalPages + (page == 0 ? 0 : Cache::EXPAND_CHUNK_SIZE / page), m_settings.GetPageCount());
    return true;
}

bool CacheAdapter::AvailableSpace(uint64_t* available, uint64_t* total) const
{
    boost::system::error_code error;
    const boost::filesystem::space_info space = boost::filesystem::space(m_factory->GetCachePath(), error);
    if (error)
    {
        LOG_WARNING(Log(), "Cannot get disk space information! Reason: ", error.message());
        return false;
    }
    *available = space.available;
    *total = space.capacity;
    return true;
}

void CacheAdapter::UpgradeSizeSetting(uint32_t oldVersion, uint64_t capacityBytes)
{
    if (!m_configManager)
        return;
    Config::Setting configured;
    (void)Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::TryGetSetting,
                std::string(Config::DATA_CACHE_TARGET), std::string("Size"), ConfigManagerBase::Default, &configured);
    const uint32_t oldMiB = boost::numeric_cast<uint32_t>((capacityBytes + MIB - 1) / MIB);
    if (configured.GetType() == Config::Setting::Uint32 && Config::GetUint32(configured) == oldMiB)
        return;
    LOG_NOTICE(Log(), "When upgrading, the size of the cache with version ", oldVersion, " (", Size(capacityBytes),
               ") will be configured as local DataCache.Size setting .");
    SetConfigList({Config::Setting(FullName("Size"), oldMiB)});
}

void CacheAdapter::DropCache()
{
    if (IsActive())
        m_engine->DropCache();
}

PruneResult CacheAdapter::PruneCache()
{
    if (!IsActive())
        VELOR_THROW(CacheStoppedException("Cache stopping."));
    return m_engine->PruneCache();
}

void CacheAdapter::PeriodicCall(uint64_t sequence)
{
    if (m_pageIndexFlush)
        m_pageIndexFlush->PeriodicCall(sequence);
}

} // namespace BlockStore
