#include "ObjectStore/PresignedUrl/ClientPresignedUrlHelper.h"

#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "Metadata/MetadataExceptions.h"

namespace
{
[[noreturn]] void NotFound(const std::string& name)
{
    VELOR_THROW(DataStoreNotFoundException("Data store with name " + name + " does not exist"));
}
} // namespace

ClientPresignedUrlHelper::ClientPresignedUrlHelper(const Logger* logger,
                                                   std::unique_ptr<Config::CommonConfigKeyHelper> commonKey,
                                                   std::unique_ptr<DataStoresManager> dataStores,
                                                   PresignedUrlHelperCommon::SecretKeyFunction secretKey)
    : m_common(logger, std::move(commonKey), std::move(dataStores), std::move(secretKey))
{
}

ClientPresignedUrlHelper::GeneratorLookup ClientPresignedUrlHelper::GetGenerator(const std::string& dataStoreName)
{
    const std::optional<DataStoreKeyId> keyId = m_common.GetKeyId(dataStoreName);
    if (!keyId)
        NotFound(dataStoreName);
    if (auto cached = m_common.FindInCache(*keyId))
        return {cached, *keyId};
    const std::optional<S3DataStore> store = m_common.GetDataStoreByName(dataStoreName);
    if (!store)
    {
        LOG_ERROR(m_common.GetLogger(), "Data store '", dataStoreName, "' not found after successful key ID lookup");
        NotFound(dataStoreName);
    }
    auto info = m_common.MakeGeneratorInfo(*store, dataStoreName);
    m_common.AddToCache(*keyId, info);
    return {info, *keyId};
}

ClientPresignedUrlHelper::PresignedUrlData ClientPresignedUrlHelper::GenerateUrl(const std::string& key,
                                                                                 const std::string& dataStoreName)
{
    const GeneratorLookup lookup = GetGenerator(dataStoreName);
    const std::string url = lookup.info->generator->Generate(key, lookup.info->expirySeconds);
    PresignedUrlData data;
    data.encryptedKey = m_common.Encrypt(key, &data.iv);
    data.encryptedUrl = m_common.Encrypt(url, data.iv);
    data.keyId = lookup.keyId;
    return data;
}

std::string ClientPresignedUrlHelper::GenerateHeadUrl(const std::string& key, const std::string& dataStoreName)
{
    const GeneratorLookup lookup = GetGenerator(dataStoreName);
    return lookup.info->generator->GenerateHeadUrl(key, lookup.info->expirySeconds);
}

ClientPresignedUrlHelper::ExternalFileInfo
ClientPresignedUrlHelper::GetExternalFileInfo(const ExternalFilePointer& pointer) const
{
    ExternalFileInfo info;
    info.key = m_common.Decrypt(pointer.encryptedKey, pointer.iv);
    info.url = m_common.Decrypt(pointer.encryptedUrl, pointer.iv);
    info.dataStoreName = m_common.GetName(pointer.keyId);
    return info;
}
