#pragma once
// ClientPresignedUrlHelper: the presigned URLs of the external files of a volmark's S3 data stores, and
// the decoding of a linked file's pointer fields.
//
//   GenerateUrl(key, store)      GET URL; key and URL encrypted with the common configuration key under
//                                one fresh IV (the stored pointer keeps one IV for both)
//   GenerateHeadUrl(key, store)  HEAD URL in clear (to learn the object's size and checksum)
//   GetExternalFileInfo(ptr)     key, URL and the data store's current name back from a pointer
//
// A name that is not registered fails with DataStoreNotFoundException "Data store with name <name> does
// not exist" before anything is signed; a key id without its record logs "Data store '<name>' not found
// after successful key ID lookup" and fails the same way. One caller at a time.

#include <memory>
#include <optional>
#include <string>

#include "ObjectStore/PresignedUrl/PresignedUrlHelperCommon.h"

class ClientPresignedUrlHelper
{
public:
    struct GeneratorLookup
    {
        std::shared_ptr<PresignedUrlHelperCommon::GeneratorInfo> info;
        DataStoreKeyId keyId{};
    };
    struct PresignedUrlData
    {
        std::string encryptedUrl;
        std::string encryptedKey;
        std::string iv;
        DataStoreKeyId keyId{};
    };
    // The stored fields of a linked file that point at its object.
    struct ExternalFilePointer
    {
        std::string encryptedUrl;
        std::string encryptedKey;
        std::string iv;
        DataStoreKeyId keyId{};
    };
    struct ExternalFileInfo
    {
        std::string key;
        std::string url;
        std::optional<std::string> dataStoreName;
    };

    ClientPresignedUrlHelper(const Logger* logger, std::unique_ptr<Config::CommonConfigKeyHelper> commonKey,
                             std::unique_ptr<DataStoresManager> dataStores,
                             PresignedUrlHelperCommon::SecretKeyFunction secretKey);

    GeneratorLookup GetGenerator(const std::string& dataStoreName);
    PresignedUrlData GenerateUrl(const std::string& key, const std::string& dataStoreName);
    std::string GenerateHeadUrl(const std::string& key, const std::string& dataStoreName);
    ExternalFileInfo GetExternalFileInfo(const ExternalFilePointer& pointer) const;

private:
    PresignedUrlHelperCommon m_common;
};
