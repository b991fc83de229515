#pragma once
// FsSettingsAccessor: the engine's view of a few volmark-wide settings held by the configuration manager.
//
// Every call goes to the manager through the interface it was given (in the engine a proxy that awaits
// the manager actor from a coroutine, or blocks from any other thread), so it is safe from any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "Common/Volmark/VolmarkVersion.h"
#include "ConfigManager/ConfigManagerBase.h"

namespace Config
{

inline constexpr const char* FS_INIT_TARGET = "VolmarkInit";
inline constexpr const char* FS_CONFIG_TARGET = "VolmarkConfig";

namespace ConfigKeys
{
inline constexpr const char* VOLMARK_VERSION = "volmarkVersion";
inline constexpr const char* VOLMARK_ENCRYPTION = "encryptionMode";
inline constexpr const char* BLOCK_SIZE = "blockSize";
// Connection-parameter keys of the object store.
inline constexpr const char* BUCKET_NAME = "bucketName";
inline constexpr const char* PROXY = "proxy";
inline constexpr const char* PROXY_FQDN = "proxyFqdn";
inline constexpr const char* PROVIDER = "provider";
inline constexpr const char* REGION = "region";
inline constexpr const char* ENDPOINT = "endpoint";
inline constexpr const char* PROTOCOL = "protocol";
inline constexpr const char* LOCATION_CONSTRAINT = "locationConstraint";
inline constexpr const char* VIRTUAL_ADDRESSING = "virtualAddressing";
inline constexpr const char* CLIENT_ACCESS_KEY_ID = "accessKeyId";
inline constexpr const char* CLIENT_SECRET_KEY_ID = "secretKey";
inline constexpr const char* SERVER_ACCESS_KEY_ID = "serverAccessKeyId";
inline constexpr const char* SERVER_SECRET_KEY_ID = "serverSecretKey";
inline constexpr const char* OBJECT_STORE_CREDENTIALS_TYPE = "objectStoreCredentialsType";
// Temporary S3 credentials (access key id, secret key, session token) and the published Azure SAS
// (account, token), both of the target "VolmarkConfig".
inline constexpr const char* STS_CONFIG = "stsConfig";
inline constexpr const char* ACCESS_TOKEN_CONFIG = "accessTokenConfig";
} // namespace ConfigKeys

} // namespace Config

class FsSettingsAccessor
{
public:
    explicit FsSettingsAccessor(std::shared_ptr<ConfigManagerBase> configManager)
        : m_configManager(std::move(configManager))
    {
    }

    // The volmark-wide value only (no local value, no default).
    bool GetOptional(const std::string& target, const std::string& name, Config::Setting* out) const;
    // As GetOptional; InvalidKeyException "Invalid key <target>.<name>" when there is none.
    Config::Setting GetRequired(const std::string& target, const std::string& name) const;
    // The stored format, or VolmarkV3 when none is stored; above 65535 is refused.
    VolmarkVersion GetFsVersion() const;
    // The stored mode, or "encrypted".
    std::string GetEncryptionMode() const;
    // The effective block size in bytes (KiB * 1024, computed in 64 bits and refused above 32 bits).
    uint32_t GetBlockSize() const;

private:
    std::shared_ptr<ConfigManagerBase> m_configManager;
};
