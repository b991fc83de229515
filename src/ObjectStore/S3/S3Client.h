#pragma once
// A small S3 client over libcurl: signs each request with SigV4 and sends it with the addressing style
// and scheme of its configuration. One client per set of credentials; calls block the calling thread.

#include <cstdint>
#include <string>

#include "ObjectStore/S3/S3Signer.h"

namespace S3
{
struct ClientConfiguration
{
    std::string region = "us-east-1";
    bool useHttps = true;
    std::string endpointOverride;     // host[:port]; empty: the regional endpoint of the service
    bool useVirtualAddressing = true; // bucket in the host name; otherwise in the path
    long connectTimeoutMs = 30000;
    long requestTimeoutMs = 30000;
};

struct Outcome
{
    bool success = false;
    long statusCode = 0;
    std::string errorMessage; // the transport's error, or "HTTP <code>" for an answer outside 2xx
    uint64_t contentLength = 0;
    std::string eTag;
};

class S3Client
{
public:
    S3Client(ClientConfiguration configuration, Credentials credentials);

    Outcome HeadObject(const std::string& bucket, const std::string& key) const;

    // The host and the path of a request for the object, as the addressing style gives them.
    void Locate(const std::string& bucket, const std::string& key, std::string* host, std::string* path) const;

private:
    ClientConfiguration m_configuration;
    Credentials m_credentials;
};
} // namespace S3
