#pragma once
// ObjectStoreHelper: a store's connection parameters, client credentials, the retry policy of a provider
// and the key of the probe object.
//
// Connection parameter keys, and what ConfigurationChanges makes of them (exact, case-sensitive keys; a
// later pair overrides an earlier one with the same effect):
//
//   "provider" "region" "endpoint"          the field of that name
//   "accessKeyId", "serverAccessKeyId"      the access key id of IAM credentials
//   "secretKey", "serverSecretKey"          the secret key of IAM credentials
//   "objectStoreCredentialsType"            exactly "sts": client STS credentials; anything else IAM
//   "protocol"                              useHttps unless the value is exactly "http"
//   "locationConstraint" "virtualAddressing"  true, whatever the value
//   "proxy" "proxyFqdn"                     the proxy URL and host name (no proxy without "proxy")
//   "bucketName" "objectPrefix", others     ignored
//
// Settings to pairs (LoadConfig): credentials first (client: "accessKeyId", "secretKey"; server:
// "serverAccessKeyId", "serverSecretKey"), then "provider", "locationConstraint" and "virtualAddressing"
// (empty values, only when the boolean setting is true), "region", "endpoint", "bucketName",
// "objectPrefix"; a missing setting is left out. Settings are found by their setting name, byte for byte.
//
// Providers known as reliable ("aws", "ibm", "azure", "gcp", "wasabi", compared lower-cased) get
// RetryOnlyRetriableErrors; every other provider, the empty one included, RetryAllErrors.
//
// Stateless; thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "ObjectStore/Interfaces/ErrorRetryPolicy.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/ObjectStoreCredentials.h"
#include "Settings/Setting.h"

struct ObjectStoreProviderConfig;

class ObjectStoreHelper
{
public:
    enum ObjectStoreType : uint8_t
    {
        Client = 0,
        Server = 1,
    };

    static const std::vector<std::string> KNOWN_RELIABLE_PROVIDERS;
    // The probe object's name: ".velor_" and the nil UUID.
    static constexpr const char* PROBE_OBJECT_NAME = ".velor_00000000-0000-0000-0000-000000000000";

    static std::string ConstructBucketName(std::string prefix, std::string volmarkId);

    static ObjectStoreProviderConfig ConfigurationChanges(const ConnectionParams& params);

    static bool TryGetStringValue(const Config::SettingList& settings, const std::string& key, std::string* out);
    static bool TryGetBoolValue(const Config::SettingList& settings, const std::string& key, bool* out);
    static void LoadParam(const std::string& key, const Config::SettingList& settings, ConnectionParams* params);
    static void LoadCredentialsConfig(const Config::SettingList& settings, ObjectStoreType type,
                                      ConnectionParams* params);
    static ConnectionParams LoadConfig(const Config::SettingList& settings, ObjectStoreType type);
    // LoadConfig for the client credentials: what the log store hands on after a volmark reconfiguration.
    static ConnectionParams GetClientReconfigureParams(const Config::SettingList& settings);
    static ObjectStoreCredentials GetClientCredentials(const Config::SettingList& settings);

    static std::shared_ptr<ObjectStore::ErrorRetryPolicy> GetRetryPolicyForProvider(const std::string& provider);

    // The probe object's key under `objectPrefix` ("prefix/" + name, or the name alone).
    static std::string CreateHeadObjectTargetKey(const std::string& objectPrefix);
};
