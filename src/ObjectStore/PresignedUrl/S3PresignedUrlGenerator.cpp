#include "ObjectStore/PresignedUrl/S3PresignedUrlGenerator.h"

#include "Common/Exception/CommonExceptions.h"
#include "ObjectStore/Interfaces/ObjectStoreCredentials.h"
#include "ObjectStore/S3/S3Client.h"
#include "ObjectStore/S3/S3Signer.h"

namespace
{
int64_t CheckedLifetime(uint64_t seconds)
{
    if (seconds == 0 || seconds > static_cast<uint64_t>(S3::S3Signer::MAX_PRESIGN_SECONDS))
        VELOR_THROW(InvalidArgumentException("A presigned URL lives 1 to 604800 seconds"), seconds);
    return static_cast<int64_t>(seconds);
}
} // namespace

S3PresignedUrlGenerator::S3PresignedUrlGenerator(const std::string& bucket, const ObjectStoreProviderConfig& config,
                                                 const Logger*)
    : m_bucket(bucket)
{
    const auto& iam = GetCredentialsRequired<ObjectStoreIamCredentials>(config.credentials);
    S3::ClientConfiguration configuration;
    configuration.region = config.region.empty() ? "us-east-1" : config.region;
    configuration.endpointOverride = config.endpoint;
    configuration.useHttps = config.useHttps;
    configuration.useVirtualAddressing = config.virtualAddressing;
    // It only signs: no connection is ever made.
    configuration.maxConnections = 1;
    auto credentials = std::make_shared<S3::UpdatableCredentialsProvider>();
    credentials->UpdateIamCredentials(iam.accessKeyId, ToSecureString(iam.secretKey));
    m_client = std::make_shared<const S3::S3Client>(configuration, credentials);
}

S3PresignedUrlGenerator::~S3PresignedUrlGenerator() = default;

std::string S3PresignedUrlGenerator::Generate(const std::string& key, uint64_t expirySeconds) const
{
    return m_client->GeneratePresignedUrl(m_bucket, key, "GET", CheckedLifetime(expirySeconds));
}

std::string S3PresignedUrlGenerator::GenerateHeadUrl(const std::string& key, uint64_t expirySeconds) const
{
    return m_client->GeneratePresignedUrl(m_bucket, key, "HEAD", CheckedLifetime(expirySeconds));
}
