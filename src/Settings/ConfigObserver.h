#pragma once
// Served by a component that observes a configuration target it does not own: the configuration manager
// sends it the settings of the observed targets that changed. Lives with the setting types so that the
// stores below the configuration manager can serve it.

#include "Settings/Setting.h"

namespace Config
{
class ConfigObserver
{
public:
    virtual ~ConfigObserver() = default;
    virtual void OnConfigChanged(const SettingList& settings) = 0;
};
} // namespace Config
