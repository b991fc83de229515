#pragma once
// Config::CommonConfigKeyHelper: holds a volmark's common configuration key in memory and encrypts with it.
//
// The key is 32 random bytes. At rest it exists only as two global settings of the target
// "ConfigBootstrap": "commonConfigKey" (client side encrypted) and "serverCommonConfigKey" (server side
// encrypted). It is never written to a log or into an exception.
//
// States: without key -> with key (SetCommonConfigKey, LoadClientCommonConfigKey when stored,
// CreateCommonConfigKey); with key -> without key (ResetCommonConfigKey, destruction). SetCommonConfigKey
// never changes a present key.
//
// Encryption is AES-256-GCM with a 12-byte IV and no stored tag: the cipher text is as long as the plain
// text. A present but EMPTY key is refused for encryption (InvalidStateException), so a value meant to be
// encrypted is never stored in clear; decrypting with an empty key returns the input unchanged.
//
// One owner, one thread; no lock. Load and Create call the manager interface they are given.

#include <optional>
#include <string>

#include "ConfigManager/ConfigManagerBase.h"
#include "Crypto/AESCryptoHelper.h"
#include "Crypto/SecureString.h"

namespace Config
{

inline constexpr const char* CONFIG_BOOTSTRAP_TARGET = "ConfigBootstrap";
inline constexpr const char* COMMON_CONFIG_KEY = "commonConfigKey";
inline constexpr const char* SERVER_COMMON_CONFIG_KEY = "serverCommonConfigKey";

class CommonConfigKeyHelper : public AESCryptoHelper
{
public:
    CommonConfigKeyHelper() = default;
    ~CommonConfigKeyHelper();
    CommonConfigKeyHelper(const CommonConfigKeyHelper&) = delete;
    CommonConfigKeyHelper& operator=(const CommonConfigKeyHelper&) = delete;

    bool HasCommonConfigKey() const { return m_key.has_value(); }
    // InvalidStateException "Common config key is missing!" without a key.
    void CheckCommonConfigKey() const;
    // Accepts a key; the same key again is kept, a different one is refused with InvalidArgumentException
    // "Unexpected change of existing common config key".
    void SetCommonConfigKey(const SecureString& key);
    void ResetCommonConfigKey();

    // Reads the global "ConfigBootstrap.commonConfigKey" through the manager; true when a key is held after.
    bool LoadClientCommonConfigKey(ConfigManagerBase& configManager);
    // Makes a new key, stores both bootstrap settings through the manager's SetGlobalConfig, holds it.
    void CreateCommonConfigKey(ConfigManagerBase& configManager);

    // With the IV the caller supplies (must not be empty).
    std::string EncryptCommon(const std::string& plain, const std::string& iv) const;
    // With a fresh IV written through `iv`.
    std::string EncryptCommon(const std::string& plain, std::string* iv) const;
    std::string DecryptCommon(const std::string& cipher, const std::string& iv) const;

private:
    void Wipe();

    std::optional<SecureString> m_key;
};

} // namespace Config
