#pragma once
// The manager's per-node key-store operations and its per-value encode/decode operations, as the local
// settings providers use them.

#include <map>
#include <string>
#include <vector>

#include "Common/BasicTypes/Version.h"
#include "Settings/Setting.h"
#include "Settings/SettingDefinition.h"

namespace Config
{

using SettingMap = std::map<std::string, Setting>;
using ExtendedSettingMap = std::map<std::string, ExtendedSetting>;

class KeyStoreConfigUtils
{
public:
    virtual ~KeyStoreConfigUtils() = default;
    virtual void GetExtendedConfig(NodeId node, ExtendedSettingMap* out) = 0;
    virtual bool GetSetting(SettingTemplate::Encryption kind, NodeId node, const std::string& target,
                            const std::string& name, Setting* out) = 0;
    virtual bool HasSetting(NodeId node, const SettingDefinition& definition) = 0;
    virtual void SetKeys(NodeId node, const SettingList& settings) = 0;
    virtual void DeleteKeys(NodeId node, const std::vector<std::string>& fullNames) = 0;
    virtual void PopulateSettings(NodeId node, const std::string& target, SettingMap* out) = 0;
};

class SettingsUtils
{
public:
    virtual ~SettingsUtils() = default;
    // The value to store: the value tuple passed through the kind's encryption.
    virtual Tuple CreateSettingValue(SettingTemplate::Encryption kind, const SettingDefinition& definition,
                                     const Setting& setting) = 0;
    // Decrypts and reads a stored value; false (after an error line) when it cannot.
    virtual bool ParseSetting(const SettingDefinition& definition, const ConstTuple& value, Setting* out) = 0;
    virtual bool ParseExtendedSetting(const SettingDefinition& definition, const ConstTuple& value,
                                      ExtendedSetting::Scope scope, ExtendedSetting* out) = 0;
};

} // namespace Config
