#pragma once
// PresignedUrlHelperCommon: what the presigned URL helpers share: the data store registry lookups, one
// generator per data store key id (made on first use with the record's values then, never replaced: a
// record changed under the same key id keeps its generator, a rekey makes a new id), and the encryption
// of the pointer fields with the volmark's common configuration key.
//
// One caller at a time (the external files layer); no lock. The secret key function turns a record's
// stored secret into the plain key; the plain key reaches only the generator's signer, never a log.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "ConfigManager/CommonConfigKeyHelper.h"
#include "Metadata/DataStores/DataStoresManager.h"
#include "ObjectStore/PresignedUrl/PresignedUrlGenerator.h"

class Logger;

class PresignedUrlHelperCommon
{
public:
    struct GeneratorInfo
    {
        std::unique_ptr<PresignedUrlGenerator> generator;
        uint64_t expirySeconds = 0;
    };
    using SecretKeyFunction = std::function<std::string(const S3DataStore&)>;

    PresignedUrlHelperCommon(const Logger* logger, std::unique_ptr<Config::CommonConfigKeyHelper> commonKey,
                             std::unique_ptr<DataStoresManager> dataStores, SecretKeyFunction secretKey);

    std::shared_ptr<GeneratorInfo> FindInCache(const DataStoreKeyId& keyId) const;
    // Keeps an existing entry.
    void AddToCache(const DataStoreKeyId& keyId, std::shared_ptr<GeneratorInfo> info);

    std::optional<S3DataStore> GetDataStoreByName(const std::string& name) const;
    std::optional<std::string> GetName(const DataStoreKeyId& keyId) const;
    std::optional<DataStoreKeyId> GetKeyId(const std::string& name) const;

    // The generator of a record and its lifetime (the record's minutes in seconds); logs
    // "Created S3PresignedUrlGenerator for data store '<name>'" at debug.
    std::shared_ptr<GeneratorInfo> MakeGeneratorInfo(const S3DataStore& store, const std::string& name) const;
    std::unique_ptr<PresignedUrlGenerator> MakeS3PresignedUrlGenerator(const S3DataStore& store) const;

    // InvalidStateException "Common config key is missing!" without a key.
    std::string Encrypt(const std::string& value, const std::string& iv) const;
    std::string Encrypt(const std::string& value, std::string* iv) const;
    std::string Decrypt(const std::string& value, const std::string& iv) const;

    const Logger& GetLogger() const { return *m_logger; }

private:
    struct KeyIdHash
    {
        size_t operator()(const DataStoreKeyId& id) const;
    };

    const Logger* m_logger;
    std::unique_ptr<Config::CommonConfigKeyHelper> m_commonKey;
    SecretKeyFunction m_secretKey;
    std::unordered_map<DataStoreKeyId, std::shared_ptr<GeneratorInfo>, KeyIdHash> m_cache;
    std::unique_ptr<DataStoresManager> m_dataStores;
};
