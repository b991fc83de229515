#pragma once
// Legacy volmark settings.
//
// Volmarks of key stacks 1 and 2 protect six credential settings with the user's or the server's crypto
// instead of an encryption kind (Config::LegacyCryptoHelper):
//
//   target           setting                 type  protected with
//   VolmarkConfig    accessKeyId, secretKey   1     the user's crypto (AES, stored as IV + cipher text)
//   VolmarkConfig    serverAccessKeyId,
//                    serverSecretKey          2     the server's crypto (RSA)
//   ConfigBootstrap  commonConfigKey          1     the user's crypto (key stacks 1 and 2 only)
//   ConfigBootstrap  serverCommonConfigKey    2     the server's crypto (key stacks 1 and 2 only)
//
// Settings of the legacy targets "VolmarkConfig", "VolmarkInit" and "ConfigBootstrap" have no local values
// and cannot be mixed with other settings in one request (Config::LegacySettingsHelper). On key stack 1 they
// live in the volmark configuration records (FileSystemConfig), keyed by setting name alone:
//
//   names                                  stored as
//   dataLimit, entriesLimit                an unsigned 64-bit number
//   locationConstraint, virtualAddressing  presence: a record when not 0, none when 0
//   every other name                       text (legacy cipher text where the table above applies)
//
// From key stack 2 on they are ordinary records of the settings key layout.
//
// Both classes run on the manager's thread; no lock.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Volmark/VolmarkVersion.h"
#include "ConfigManager/ConfigSettingsBuilder.h"
#include "KeyStore/Common/TupleRange.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "Settings/SettingDefinition.h"

class FileSystemConfig;
class ServerCryptoConfig;
class UserCryptoConfig;

namespace Config
{

class LegacyCryptoHelper
{
public:
    explicit LegacyCryptoHelper(KeyStackVersion keyStack) : m_keyStack(keyStack) {}

    // 0 (not legacy-encrypted), 1 (user's crypto) or 2 (server's crypto).
    int GetEncryptionType(const SettingDefinition& definition) const;
    int GetFsConfigEncryptionType(const SettingDefinition& definition) const;
    bool IsLegacyEncrypted(const SettingDefinition& definition) const { return GetEncryptionType(definition) != 0; }

    // The cipher text, or nothing for type 0. AssertionFailedException "Missing client crypto" /
    // "Missing server crypto" without the crypto it needs.
    std::optional<std::string> TryEncrypt(const SettingDefinition& definition, const TupleElement& element,
                                          const UserCryptoConfig* userCrypto,
                                          const ServerCryptoConfig* serverCrypto) const;
    // The plain text, an empty text when the needed crypto is missing, or nothing (type 0, empty value).
    std::optional<std::string> TryDecrypt(const SettingDefinition& definition, const TupleElement& element,
                                          const UserCryptoConfig* userCrypto,
                                          const ServerCryptoConfig* serverCrypto) const;

private:
    KeyStackVersion m_keyStack;
};

class LegacySettingsHelper
{
public:
    // `fsConfig` may be null where no key stack 1 records exist; key stack 1 requests then fail.
    LegacySettingsHelper(FileSystemConfig* fsConfig, const LegacyCryptoHelper* crypto,
                         const ConfigSettingsBuilder* builder, KeyStackVersion keyStack)
        : m_fsConfig(fsConfig), m_crypto(crypto), m_builder(builder), m_keyStack(keyStack)
    {
    }

    struct Crypto
    {
        const UserCryptoConfig* user = nullptr;
        const ServerCryptoConfig* server = nullptr;
    };

    static bool IsLegacyTarget(const std::string& target);

    // An empty range from key stack 2 on (callers skip it).
    TupleRange GetConfigKeyRange() const;
    // Handled (true) when the request is complete; false: the manager uses its own key layout.
    bool SetLocalConfig(const SettingList& settings) const;
    bool DeleteLocalConfig(const std::vector<std::string>& fullNames) const;
    bool SetGlobalConfig(const SettingList& settings, const Crypto& crypto) const;
    bool DeleteGlobalConfig(const std::vector<std::string>& fullNames) const;
    bool TryGetSetting(const SettingDefinition& definition, const Crypto& crypto, Setting* out, bool* found) const;
    bool GetTargetConfig(const std::string& target, const Crypto& crypto, SettingList* out) const;
    void HandleOnRemoteUpdates(const MetaStoreRemoteUpdates& updates, const Crypto& crypto,
                               std::map<std::string, SettingList>* out) const;
    const SettingDefinition* GetLegacyDefinition(const std::string& name) const;
    std::string DeserializeSettingValue(const SettingDefinition& definition, std::string stored,
                                        const Crypto& crypto) const;

    bool IsFsConfigSetting(const std::string& target, const std::string& name) const;
    bool CheckFsConfigSettings(const std::vector<std::string>& fullNames) const;
    bool CheckFsConfigSettings(const SettingList& settings) const;

private:
    bool CheckLocal(const std::vector<std::string>& fullNames) const;
    FileSystemConfig& Records() const;
    // The stored text of a record (numbers as decimal text); false when there is none.
    bool ReadRecord(const std::string& name, std::string* text) const;
    Setting ReadSetting(const SettingDefinition& definition, const Crypto& crypto, bool* found) const;

    FileSystemConfig* m_fsConfig;
    const LegacyCryptoHelper* m_crypto;
    const ConfigSettingsBuilder* m_builder;
    KeyStackVersion m_keyStack;
};

} // namespace Config
