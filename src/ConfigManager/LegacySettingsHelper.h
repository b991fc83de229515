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
// and cannot be mixed with other settings in one request (Config::LegacySettingsHelper). From key stack 2 on
// they are ordinary records of the settings key layout. The separate record store of key stack 1 is not
// supported by this build: requests that would need it are refused with NotImplementedException.
//
// Both classes run on the manager's thread; no lock.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Volmark/VolmarkVersion.h"
#include "ConfigManager/ConfigSettingsBuilder.h"
#include "ConfigManager/SettingDefinition.h"
#include "KeyStore/Common/TupleRange.h"

class ServerCryptoConfig;
class UserCryptoConfig;

namespace Config {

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
    LegacySettingsHelper(const LegacyCryptoHelper* crypto, const ConfigSettingsBuilder* builder,
                         KeyStackVersion keyStack)
        : m_crypto(crypto), m_builder(builder), m_keyStack(keyStack)
    {
    }

    static bool IsLegacyTarget(const std::string& target);

    // An empty range from key stack 2 on (callers skip it).
    TupleRange GetConfigKeyRange() const;
    // Handled (true) when the request is complete; false: the manager uses its own key layout.
    bool SetLocalConfig(const SettingList& settings) const;
    bool DeleteLocalConfig(const std::vector<std::string>& fullNames) const;
    bool SetGlobalConfig(const SettingList& settings) const;
    bool DeleteGlobalConfig(const std::vector<std::string>& fullNames) const;
    bool TryGetSetting(const SettingDefinition& definition, Setting* out, bool* found) const;
    bool GetTargetConfig(const std::string& target, SettingList* out) const;

    bool IsFsConfigSetting(const std::string& target, const std::string& name) const;
    bool CheckFsConfigSettings(const std::vector<std::string>& fullNames) const;
    bool CheckFsConfigSettings(const SettingList& settings) const;

private:
    bool CheckLocal(const std::vector<std::string>& fullNames) const;
    [[noreturn]] void RefuseKeyStack1() const;

    const LegacyCryptoHelper* m_crypto;
    const ConfigSettingsBuilder* m_builder;
    KeyStackVersion m_keyStack;
};

} // namespace Config
