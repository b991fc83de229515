#include "ObjectStore/Common/ObjectStoreHelper.h"

#include <algorithm>

#include "Common/Encoding/Utf8.h"
#include "ObjectStore/Common/BucketNameHelper.h"
#include "ObjectStore/Interfaces/ObjectStoreProviderConfig.h"

const std::vector<std::string> ObjectStoreHelper::KNOWN_RELIABLE_PROVIDERS{"aws", "ibm", "azure", "gcp", "wasabi"};

std::string ObjectStoreHelper::ConstructBucketName(std::string prefix, std::string volmarkId)
{
    return BucketNameHelper::ConstructBucketName(std::move(prefix), std::move(volmarkId));
}

ObjectStoreProviderConfig ObjectStoreHelper::ConfigurationChanges(const ConnectionParams& params)
{
    ObjectStoreProviderConfig config;
    std::string accessKeyId;
    std::string secretKey;
    std::string credentialsType;
    std::string proxyUrl;
    std::string proxyHost;
    for (const auto& [key, value] : params)
    {
        if (key == "provider")
            config.provider = value;
        else if (key == "region")
            config.region = value;
        else if (key == "endpoint")
            config.endpoint = value;
        else if (key == "accessKeyId" || key == "serverAccessKeyId")
            accessKeyId = value;
        else if (key == "secretKey" || key == "serverSecretKey")
            secretKey = value;
        else if (key == "objectStoreCredentialsType")
            credentialsType = value;
        else if (key == "protocol")
            config.useHttps = value != "http";
        else if (key == "locationConstraint")
            config.locationConstraint = true;
        else if (key == "virtualAddressing")
            config.virtualAddressing = true;
        else if (key == "proxy")
            proxyUrl = value;
        else if (key == "proxyFqdn")
            proxyHost = value;
    }
    if (!proxyUrl.empty())
        config.proxy = TcpProxyConfig(proxyUrl, proxyHost);
    if (credentialsType == "sts")
        config.credentials = ObjectStoreClientStsCredentials{};
    else
        config.credentials = ObjectStoreIamCredentials{accessKeyId, secretKey};
    return config;
}

namespace
{
const Config::Setting* FindByName(const Config::SettingList& settings, const std::string& key)
{
    for (const Config::Setting& setting : settings)
        if (setting.GetSettingName() == key)
            return &setting;
    return nullptr;
}
} // namespace

bool ObjectStoreHelper::TryGetStringValue(const Config::SettingList& settings, const std::string& key, std::string* out)
{
    const Config::Setting* setting = FindByName(settings, key);
    if (!setting)
        return false;
    *out = setting->ToString();
    return true;
}

bool ObjectStoreHelper::TryGetBoolValue(const Config::SettingList& settings, const std::string& key, bool* out)
{
    const Config::Setting* setting = FindByName(settings, key);
    if (!setting)
        return false;
    const uint8_t type = setting->GetType();
    *out = (type == Config::Setting::Uint32 || type == Config::Setting::Uint64) &&
           setting->Serialize().ScalarAsUint64() != 0;
    return true;
}

void ObjectStoreHelper::LoadParam(const std::string& key, const Config::SettingList& settings, ConnectionParams* params)
{
    std::string value;
    if (TryGetStringValue(settings, key, &value))
        params->emplace_back(key, std::move(value));
}

void ObjectStoreHelper::LoadCredentialsConfig(const Config::SettingList& settings, ObjectStoreType type,
                                              ConnectionParams* params)
{
    if (type == Client)
    {
        LoadParam("accessKeyId", settings, params);
        LoadParam("secretKey", settings, params);
    }
    else
    {
        LoadParam("serverAccessKeyId", settings, params);
        LoadParam("serverSecretKey", settings, params);
    }
}

ConnectionParams ObjectStoreHelper::LoadConfig(const Config::SettingList& settings, ObjectStoreType type)
{
    ConnectionParams params;
    LoadCredentialsConfig(settings, type, &params);
    LoadParam("provider", settings, &params);
    for (const char* flag : {"locationConstraint", "virtualAddressing"})
    {
        bool on = false;
        if (TryGetBoolValue(settings, flag, &on) && on)
            params.emplace_back(flag, "");
    }
    for (const char* key : {"region", "endpoint", "bucketName", "objectPrefix"})
        LoadParam(key, settings, &params);
    return params;
}

ConnectionParams ObjectStoreHelper::GetClientReconfigureParams(const Config::SettingList& settings)
{
    return LoadConfig(settings, Client);
}

ObjectStoreCredentials ObjectStoreHelper::GetClientCredentials(const Config::SettingList& settings)
{
    ConnectionParams params;
    LoadCredentialsConfig(settings, Client, &params);
    ObjectStoreIamCredentials credentials;
    for (const auto& [key, value] : params)
    {
        if (key == "accessKeyId")
            credentials.accessKeyId = value;
        else if (key == "secretKey")
            credentials.secretKey = value;
    }
    return credentials;
}

std::shared_ptr<ObjectStore::ErrorRetryPolicy> ObjectStoreHelper::GetRetryPolicyForProvider(const std::string& provider)
{
    const std::string lower = ToLower(provider);
    if (std::find(KNOWN_RELIABLE_PROVIDERS.begin(), KNOWN_RELIABLE_PROVIDERS.end(), lower) !=
        KNOWN_RELIABLE_PROVIDERS.end())
        return std::make_shared<ObjectStore::RetryOnlyRetriableErrors>();
    return std::make_shared<ObjectStore::RetryAllErrors>();
}

std::string ObjectStoreHelper::CreateHeadObjectTargetKey(const std::string& objectPrefix)
{
    return objectPrefix.empty() ? std::string(PROBE_OBJECT_NAME) : objectPrefix + "/" + PROBE_OBJECT_NAME;
}
