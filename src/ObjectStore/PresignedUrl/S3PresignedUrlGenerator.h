#pragma once
// S3PresignedUrlGenerator: presigned S3 URLs (SigV4 query signing) for the objects of one bucket, signed
// with the IAM keys of a provider configuration by an S3 client that never sends a request. Built from a
// configuration with STS credentials it throws InvalidStateException "Missing required credentials".
// Thread-safe after construction.

#include <memory>
#include <string>

#include "ObjectStore/Interfaces/ObjectStoreProviderConfig.h"
#include "ObjectStore/PresignedUrl/PresignedUrlGenerator.h"

class Logger;
namespace S3
{
class S3Client;
}

class S3PresignedUrlGenerator : public PresignedUrlGenerator
{
public:
    S3PresignedUrlGenerator(const std::string& bucket, const ObjectStoreProviderConfig& config, const Logger* logger);
    ~S3PresignedUrlGenerator() override;

    std::string Generate(const std::string& key, uint64_t expirySeconds) const override;
    std::string GenerateHeadUrl(const std::string& key, uint64_t expirySeconds) const override;

private:
    std::string m_bucket;
    std::shared_ptr<const S3::S3Client> m_client;
};
