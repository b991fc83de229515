#include "ObjectStore/PresignedUrl/PresignedUrlHelperCommon.h"

#include <boost/functional/hash.hpp>

#include "Common/Logger/Logger.h"
#include "ObjectStore/PresignedUrl/S3PresignedUrlGenerator.h"

PresignedUrlHelperCommon::PresignedUrlHelperCommon(const Logger* logger,
                                                   std::unique_ptr<Config::CommonConfigKeyHelper> commonKey,
                                                   std::unique_ptr<DataStoresManager> dataStores,
                                                   SecretKeyFunction secretKey)
    : m_logger(logger), m_commonKey(std::move(commonKey)), m_secretKey(std::move(secretKey)),
      m_dataStores(std::move(dataStores))
{
}

size_t PresignedUrlHelperCommon::KeyIdHash::operator()(const DataStoreKeyId& id) const
{
    return boost::hash<DataStoreKeyId>()(id);
}

std::shared_ptr<PresignedUrlHelperCommon::GeneratorInfo>
PresignedUrlHelperCommon::FindInCache(const DataStoreKeyId& keyId) const
{
    auto found = m_cache.find(keyId);
    return found == m_cache.end() ? nullptr : found->second;
}

void PresignedUrlHelperCommon::AddToCache(const DataStoreKeyId& keyId, std::shared_ptr<GeneratorInfo> info)
{
    m_cache.emplace(keyId, std::move(info));
}

std::optional<S3DataStore> PresignedUrlHelperCommon::GetDataStoreByName(const std::string& name) const
{
    const std::optional<DataStoreInfo> info = m_dataStores->Get(name);
    if (!info)
        return std::nullopt;
    return std::get<S3DataStore>(info->store);
}

std::optional<std::string> PresignedUrlHelperCommon::GetName(const DataStoreKeyId& keyId) const
{
    return m_dataStores->GetName(keyId);
}

std::optional<DataStoreKeyId> PresignedUrlHelperCommon::GetKeyId(const std::string& name) const
{
    return m_dataStores->GetKeyId(name);
}

std::unique_ptr<PresignedUrlGenerator>
PresignedUrlHelperCommon::MakeS3PresignedUrlGenerator(const S3DataStore& store) const
{
    ObjectStoreProviderConfig config;
    config.region = store.region;
    config.endpoint = store.endpoint;
    config.useHttps = store.useHttps;
    config.virtualAddressing = store.useVirtualAddressing;
    config.credentials = ObjectStoreIamCredentials{store.accessKey, m_secretKey(store)};
    return std::make_unique<S3PresignedUrlGenerator>(store.bucket, config, m_logger);
}

std::shared_ptr<PresignedUrlHelperCommon::GeneratorInfo>
PresignedUrlHelperCommon::MakeGeneratorInfo(const S3DataStore& store, const std::string& name) const
{
    auto info = std::make_shared<GeneratorInfo>();
    info->generator = MakeS3PresignedUrlGenerator(store);
    info->expirySeconds = static_cast<uint64_t>(store.urlExpirationMinutes) * 60;
    LOG_DEBUG(*m_logger, "Created S3PresignedUrlGenerator for data store '", name, "'");
    return info;
}

std::string PresignedUrlHelperCommon::Encrypt(const std::string& value, const std::string& iv) const
{
    m_commonKey->CheckCommonConfigKey();
    return m_commonKey->EncryptCommon(value, iv);
}

std::string PresignedUrlHelperCommon::Encrypt(const std::string& value, std::string* iv) const
{
    m_commonKey->CheckCommonConfigKey();
    return m_commonKey->EncryptCommon(value, iv);
}

std::string PresignedUrlHelperCommon::Decrypt(const std::string& value, const std::string& iv) const
{
    m_commonKey->CheckCommonConfigKey();
    return m_commonKey->DecryptCommon(value, iv);
}
