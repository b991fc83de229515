#pragma once
// Config::ConfigManager: owns a volmark's settings on one node.
//
// It keeps the definition registry, knows which components consume which settings (targets), stores values
// in the volmark's key store in two scopes (node-local under this node's id, global under node 0; the
// definition's default is the third), and tells components and observers when an effective value changes.
//
// Precedence per setting: local value, else global value, else default. The target "System" holds
// settings that belong to every target's configuration.
//
// A change (set or delete) runs as one operation:
//
//   checks -> [serializer] -> lock config range (global only) -> previous values -> write -> log
//          -> notify targets and observers -> unlock -> [serializer]
//
// Changes are serialised inside the manager (ConfigOperationSerializer), so a change suspended in an await
// is never overlapped by another one. The configuration range lock is counted: the nested global set that
// stores a newly created common configuration key, made while the outer set holds the lock, does not ask
// the service again and does not release it; only the outermost operation releases it. A held lock is
// renewed with the locking service before a write and between notifications once half of its duration
// has passed, and the operation fails before writing when the renewal is refused.
//
// The abstract operations are where local values live; Config::ClientConfigManager supplies them.
//
// The definitions stand in one file per concern: ConfigManager.cpp (bootstrap definitions, lifecycle,
// registration, remote updates), ConfigManagerReader.cpp (reading), ConfigManagerEncryption.cpp (stored
// values by kind, the common key), ConfigManagerWriter.cpp (setting, deleting, notification) and
// ConfigManagerLocks.cpp (the hub locks and ConfigLockGuard, ConfigManager/ConfigLockGuard.h).
//
// Runs on one thread (the manager's actor); no lock inside.

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Logger/Logger.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "ConfigManager/CommonConfigKeyHelper.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "ConfigManager/ConfigManagerServices.h"
#include "ConfigManager/ConfigSettingsBuilder.h"
#include "ConfigManager/ConfigUtils.h"
#include "ConfigManager/LegacySettingsHelper.h"
#include "KeyRangeLocking/KeyRangeLockingBase.h"
#include "KeyRangeLocking/KeyRangeLockingDefinitions.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"

class ActorRefBase;
class FileSystemConfig;
class ServerCryptoConfig;
class UserCryptoConfig;

namespace Config
{

struct ConfigManagerParams
{
    NodeId nodeId;
    Uuid volmarkId{};
    KeyStackVersion keyStackVersion = KeyStackV3;
    // The volmark's key store (in the engine a facade over the key-store actor); may be empty.
    std::shared_ptr<TupleKeyStore> metaStore;
    // Change notification of the same store; may be empty.
    std::shared_ptr<MetaStoreObservable> metaStoreObservable;
    // The hub's key-range locking; when empty no configuration lock is taken.
    std::shared_ptr<KeyRangeLocking::KeyRangeLockingBase> keyRangeLocking;
    std::shared_ptr<SynchronizerControl> synchronizer;
    std::shared_ptr<ServerCryptoConfig> serverCrypto;
    std::shared_ptr<UserCryptoConfig> userCrypto;
    // The volmark configuration records of key stack 1 (legacy settings); may be empty otherwise.
    std::shared_ptr<FileSystemConfig> fsConfig;
    // When absent the manager creates an empty registry.
    std::unique_ptr<ConfigSettingsBuilder> settingsBuilder;
    std::string rootPath;

    // Engine bindings.
    std::shared_ptr<ConfigTargetDirectory> targets;
    // This manager's own actor reference, held weakly: the manager lives inside that actor.
    std::weak_ptr<ActorRefBase> self;
    std::shared_ptr<ConfigOperationSerializer> serializer;
    ConfigClock clock;
};

// The bootstrap definitions of key stack 3 (kinds Client and ServerEncrypted).
const SettingDefinitionList& configBootstrapSettings();
namespace V6
{
// The bootstrap definitions of key stacks 1 and 2 (kind Bootstrap).
const SettingDefinitionList& configBootstrapSettings();
} // namespace V6

class ConfigManager : public ConfigManagerBase,
                      public MetaStoreObserver,
                      public KeyStoreConfigUtils,
                      public SettingsUtils
{
public:
    static constexpr uint32_t LOCK_TIMEOUT_SECONDS = 120;
    static constexpr const char* ENCRYPTED_TEXT = "<encrypted>";

    explicit ConfigManager(ConfigManagerParams params);
    ~ConfigManager() override;

    virtual void OnStart();
    virtual void OnStop();

    // ConfigManagerBase
    void RegisterDefinitions(const SettingDefinitionList& definitions) override;
    void RegisterDefinitionsForVersion(const VolmarkVersion& version) override;
    SettingDefinitionList GetDefinitions() override;
    SettingDefinition GetDefinition(const std::string& target, const std::string& name) override;
    SettingDefinition GetDefinitionByFullName(const std::string& fullName) override;
    SettingList RegisterActor(const std::string& target) override;
    SettingList RegisterActorForTargets(const std::string& actor, const std::vector<std::string>& targets) override;
    SettingList RegisterObserver(const std::string& observer, const std::string& target) override;
    void SetLocalConfig(const SettingList& settings) override;
    void SetGlobalConfig(const SettingList& settings) override;
    void DeleteLocalConfig(const std::vector<std::string>& names) override;
    void DeleteGlobalConfig(const std::vector<std::string>& names) override;
    EffectiveConfigMap GetEffectiveConfig() override;
    std::vector<ExtendedSetting> GetLocalConfig() override = 0;
    std::vector<ExtendedSetting> GetGlobalConfig() override;
    ConfigStatusList GetConfigStatus() override;
    SettingList GetTargetConfig(const std::string& target) override;
    Setting GetTargetSetting(const std::string& target, const std::string& name) override;
    bool TryGetSetting(const std::string& target, const std::string& name, GetSettingScope scope,
                       Setting* out) override;
    bool TryGetSetting(const std::string& fullName, GetSettingScope scope, Setting* out);

    // MetaStoreObserver
    void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) override;

    // KeyStoreConfigUtils
    void GetExtendedConfig(NodeId node, ExtendedSettingMap* out) override;
    bool GetSetting(SettingTemplate::Encryption kind, NodeId node, const std::string& target, const std::string& name,
                    Setting* out) override;
    bool HasSetting(NodeId node, const SettingDefinition& definition) override;
    void SetKeys(NodeId node, const SettingList& settings) override;
    void DeleteKeys(NodeId node, const std::vector<std::string>& fullNames) override;
    void PopulateSettings(NodeId node, const std::string& target, SettingMap* out) override;

    // SettingsUtils
    Tuple CreateSettingValue(SettingTemplate::Encryption kind, const SettingDefinition& definition,
                             const Setting& setting) override;
    bool ParseSetting(const SettingDefinition& definition, const ConstTuple& value, Setting* out) override;
    bool ParseExtendedSetting(const SettingDefinition& definition, const ConstTuple& value,
                              ExtendedSetting::Scope scope, ExtendedSetting* out) override;

    // Key observers of the metadata store.
    void RegisterKeyObserver(const TupleRange& range);
    void DeregisterKeyObservers();

    // Effective-configuration helpers for components that report their own values.
    static EffectiveConfig& AddEffectiveConfig(EffectiveConfigMap* map, const std::string& target,
                                               const std::string& name, const TupleElement& value,
                                               const std::optional<std::string>& evaluatedDefault);
    static EffectiveConfig& AddNullEffectiveConfig(EffectiveConfigMap* map, const std::string& target,
                                                   const std::string& name);
    static bool TryGetSettingByName(const SettingList& list, const std::string& name, std::string* out);

    // "[full name: value, ...]"; values of encrypted kinds always read "<encrypted>".
    std::string PrepareSettingsForLog(const SettingList& settings) const;

    NodeId GetNodeId() const { return m_params.nodeId; }
    const ConfigSettingsBuilder& GetSettingsBuilder() const { return *m_params.settingsBuilder; }
    CommonConfigKeyHelper& GetCommonConfigKeyHelper() { return m_commonKey; }
    // How deeply the configuration range lock is held right now (0: not held).
    uint32_t GetConfigLockDepth() const { return m_configLockDepth; }

protected:
    // Where local values live (the client variant).
    virtual bool GetLocalSetting(SettingTemplate::Encryption kind, const std::string& target, const std::string& name,
                                 Setting* out) = 0;
    virtual bool IsServer() const = 0;
    virtual void HandleBootstrapSettings(const std::string& target, const SettingList& settings) = 0;
    virtual void SetLocalSettings(const SettingList& settings) = 0;
    virtual void DeleteLocalSettings(const std::vector<std::string>& names) = 0;
    virtual void PopulateLocalSettings(const std::string& target, SettingMap* out) = 0;

    virtual Tuple EncryptValue(SettingTemplate::Encryption kind, const ConstTuple& value);
    virtual Tuple DecryptValue(SettingTemplate::Encryption kind, const ConstTuple& value);
    virtual void NotifyConfigChange(const std::string& target, const SettingList& settings);
    virtual bool ParseDefinitionForRemoteUpdate(const ConstTuple& key, SettingDefinition* out);
    virtual bool SupportsEncryptionServer() const { return IsServer(); }
    virtual bool HasCrypto() const { return false; }

    std::shared_ptr<UserCryptoConfig> GetClientCrypto() const;
    bool IsEncryptedKind(const SettingDefinition& definition) const;
    LegacySettingsHelper::Crypto LegacyCrypto() const;
    void ParseConfigRange(const TupleRange& range, SettingMap* out);
    void ParseConfigRangeExtended(const TupleRange& range, ExtendedSettingMap* out);
    bool ParseDefinition(const ConstTuple& key, SettingDefinition* out);
    void CreateCommonConfigKey();
    ConfigManagerBase& NestedAccess();

    ConfigManagerParams m_params;
    CommonConfigKeyHelper m_commonKey;
    std::unique_ptr<LegacyCryptoHelper> m_legacyCrypto;
    std::unique_ptr<LegacySettingsHelper> m_legacySettings;
    Logger m_logger;

private:
    class Nested;
    class OperationScope;
    class ConfigLockGuard;

    void SetLocalConfigImpl(const SettingList& settings);
    void SetGlobalConfigImpl(const SettingList& settings);
    void DeleteLocalConfigImpl(const std::vector<std::string>& names);
    void DeleteGlobalConfigImpl(const std::vector<std::string>& names);

    SettingDefinitionList FilterDefinitions(const SettingDefinitionList& definitions) const;
    bool IsKindAccepted(SettingTemplate::Encryption kind) const;
    bool ValidateSettingEncryption(const SettingDefinition& definition, SettingTemplate::Encryption kind);
    bool ParseSettingCommon(const SettingDefinition& definition, const ConstTuple& value, bool serverFlag,
                            const std::function<void(const TupleElement&)>& deserialise);
    bool HandleServerEncryptedSetting(const SettingDefinition& definition,
                                      const std::function<void(const TupleElement&)>& callback, bool serverFlag);
    Tuple MakeValue(const SettingDefinition& definition, const Setting& setting);
    Tuple CommonEncrypt(const ConstTuple& value);
    Tuple CommonDecrypt(const ConstTuple& value);
    void PopulateFromDefaults(const std::string& target, SettingMap* out);
    SettingList GetCurrentSettings(const std::vector<std::string>& names, bool checkLocality, NodeId node);
    SettingList MatchSettings(const SettingList& settings);
    bool IsNewSettingDifferent(NodeId node, const Setting& setting);
    void SetConfig(NodeId node, const SettingList& settings);
    void DeleteConfig(NodeId node, const std::vector<std::string>& names);
    void SetKey(NodeId node, const Setting& setting, TupleWriteBatch& batch);
    bool GetAffectedOnRemoteUpdate(const MetaStoreRemoteUpdate& update, Setting* out);

    // Locks.
    KeyRangeLocking::LockParams MakeConfigLockParams() const;
    std::vector<KeyRangeLocking::UnlockRangeParams> MakeConfigUnlockParams() const;
    void LockConfig(NodeId node);
    void UnlockConfig(NodeId node);
    // Renews a held config range lock once half of its duration has passed; a refusal throws when the
    // lock must be held (before a write) and is logged otherwise.
    void EnsureConfigLock(bool mustHold);
    void LockCommonConfigKey();
    void UnlockCommonConfigKey();
    std::chrono::steady_clock::time_point Now() const;

    // Notification.
    void NotifyModifiedSettings(const SettingList& previous);
    SettingList GetModified(const SettingList& previous);
    void NotifyConfigurableForConfigChange(const std::string& target, const SettingList& settings);
    void NotifyObserversForConfigChange(const std::string& target, const SettingList& settings);
    std::string GetTargetActorName(const std::string& target) const;

    std::set<std::string> m_targets;
    std::map<std::string, std::string> m_targetActors;
    std::unordered_map<std::string, std::vector<std::string>> m_observers;
    std::vector<uint32_t> m_observerRegistrations;

    std::unique_ptr<Nested> m_nested;
    uint32_t m_operationDepth = 0;
    uint32_t m_configLockDepth = 0;
    std::chrono::steady_clock::time_point m_configLockTakenAt{};
};

} // namespace Config
