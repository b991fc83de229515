#pragma once
// Where the client keeps the settings of its local scope (this node's own values):
//
//   Config::FileLocalConfigProvider      the JSON file "localSettings.json" in the node's root directory
//   Config::KeyStoreLocalConfigProvider  the key store under this node's id (before the file exists)
//
// The file (UTF-8 JSON, indentation 2, members in ascending key order):
//
//   { "_settingsVer": 1,
//     "settings": { "<target>.<name>": <value>, ... } }
//
//   definition kind   type          JSON value
//   Bootstrap (4)     String        "text"
//   Bootstrap         Uint32/64     "decimal digits" (a JSON number is also read)
//   Bootstrap         MultiString   ["a", "b"]
//   any other kind    any           "Base64 of the stored value tuple" (72-character lines, CR LF)
//
// The file is replaced atomically: the new content goes to a temporary file in the same directory, is
// flushed to disk, checked, and renamed over the old file, so a crash leaves either the old or the new
// file, never a truncated one. A file that cannot be parsed is copied aside to
// "localSettings.json.damaged" before the read fails.
//
// Used only from the configuration manager's thread; no lock.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/BasicTypes/Version.h"
#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigSettingsBuilder.h"
#include "ConfigManager/ConfigUtils.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

VELOR_DECLARE_EXCEPTION(InvalidSettingsConfigFile, std::runtime_error);

namespace Config
{

inline constexpr const char* LOCAL_SETTINGS_FILE = "localSettings.json";

class LocalConfigProviderBase
{
public:
    virtual ~LocalConfigProviderBase() = default;
    virtual void GetExtendedConfig(ExtendedSettingMap* out) const = 0;
    virtual bool GetSetting(SettingTemplate::Encryption kind, const std::string& target, const std::string& name,
                            Setting* out) const = 0;
    virtual void SetSettings(const SettingList& settings) = 0;
    virtual bool HasSetting(const SettingDefinition& definition) const = 0;
    virtual void DeleteSettings(const std::vector<std::string>& fullNames) = 0;
    virtual void PopulateSettings(const std::string& target, SettingMap* out) const = 0;
};

class JsonLocalConfig
{
public:
    using ObjectPtr = Poco::JSON::Object::Ptr;

    explicit JsonLocalConfig(const boost::filesystem::path& rootDirectory);

    // True when anything (a file, a directory) exists at directory/"localSettings.json".
    static bool Exists(const boost::filesystem::path& rootDirectory);
    static void ValidateVersion(uint16_t version);

    // The "settings" object; null when the member is missing or not an object.
    ObjectPtr ReadSettings() const;
    void WriteSettings(const ObjectPtr& settings) const;
    void CreateEmptyConfig() const;
    bool TryDeleteEntireConfig() const;

    const boost::filesystem::path& GetPath() const { return m_path; }

private:
    boost::filesystem::path m_path;
};

class FileLocalConfigProvider : public LocalConfigProviderBase
{
public:
    FileLocalConfigProvider(SettingsUtils* utils, const ConfigSettingsBuilder* builder,
                            const boost::filesystem::path& rootDirectory);

    static bool SettingsFileExists(const boost::filesystem::path& rootDirectory)
    {
        return JsonLocalConfig::Exists(rootDirectory);
    }

    void GetExtendedConfig(ExtendedSettingMap* out) const override;
    bool GetSetting(SettingTemplate::Encryption kind, const std::string& target, const std::string& name,
                    Setting* out) const override;
    void SetSettings(const SettingList& settings) override;
    bool HasSetting(const SettingDefinition& definition) const override;
    void DeleteSettings(const std::vector<std::string>& fullNames) override;
    void PopulateSettings(const std::string& target, SettingMap* out) const override;

    void CreateEmptyConfig() const { m_json.CreateEmptyConfig(); }
    bool TryDeleteEntireConfig() const { return m_json.TryDeleteEntireConfig(); }

private:
    // Decodes one member; false (after a warning) when it cannot be read.
    // The stored value tuple of one member.
    bool DecodeValue(const std::string& fullName, const Poco::Dynamic::Var& value, SettingDefinition* definition,
                     Tuple* stored) const;
    bool Deserialize(const std::string& fullName, const Poco::Dynamic::Var& value, Setting* out) const;
    bool DeserializeExtended(const std::string& fullName, const Poco::Dynamic::Var& value, ExtendedSetting* out) const;
    JsonLocalConfig::ObjectPtr ReadRequired() const;

    SettingsUtils* m_utils;
    const ConfigSettingsBuilder* m_builder;
    JsonLocalConfig m_json;
};

class KeyStoreLocalConfigProvider : public LocalConfigProviderBase
{
public:
    KeyStoreLocalConfigProvider(KeyStoreConfigUtils* utils, NodeId node) : m_utils(utils), m_node(node) {}

    void GetExtendedConfig(ExtendedSettingMap* out) const override { m_utils->GetExtendedConfig(m_node, out); }
    bool GetSetting(SettingTemplate::Encryption kind, const std::string& target, const std::string& name,
                    Setting* out) const override
    {
        return m_utils->GetSetting(kind, m_node, target, name, out);
    }
    void SetSettings(const SettingList& settings) override { m_utils->SetKeys(m_node, settings); }
    bool HasSetting(const SettingDefinition& definition) const override
    {
        return m_utils->HasSetting(m_node, definition);
    }
    void DeleteSettings(const std::vector<std::string>& fullNames) override { m_utils->DeleteKeys(m_node, fullNames); }
    void PopulateSettings(const std::string& target, SettingMap* out) const override
    {
        m_utils->PopulateSettings(m_node, target, out);
    }

private:
    KeyStoreConfigUtils* m_utils;
    NodeId m_node;
};

} // namespace Config
