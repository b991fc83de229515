#pragma once
// S3Client: the S3 calls the back end uses, over one CurlClient, each signed with SigV4 (unsigned payload).
//
//   call          request                                                     result
//   GetObject     GET  /b/k, Range bytes=off-(off+size-1), into the buffer    bytes written, metadata
//   PutObject     PUT  /b/k, application/octet-stream, x-amz-storage-class     -
//   HeadObject    HEAD /b/k                                                    length, Last-Modified
//   DeleteObject  DELETE /b/k                                                  -
//   ListObjects   GET  /b?marker=&prefix= (each only when non-empty)           keys, times, sizes, truncated
//   CreateBucket  PUT  /b, x-amz-acl private, an optional LocationConstraint   -
//   DeleteBucket  DELETE /b                                                    -
//
// Addressing: path style ("/bucket/key" on the endpoint) unless virtual addressing puts the bucket in the
// host name. The endpoint text may carry a scheme and a path; only host[:port] is used, and an empty
// endpoint is the region's (ForRegion). The Host header is the host override when one is set (a remote
// cache reached at the endpoint while Host names the direct S3 endpoint), set before signing.
//
// Credentials come from the provider at every request, so rotated keys sign the next request. Every
// call answers once, on the layer's thread (the CurlClient's), through its callback; the blocking
// HeadObject is for threads that may wait. A failed call carries an S3Error (S3Error.h); a call stopped
// by `shouldContinue` reports `cancelled`. Nothing is retried here. Thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ObjectStore/Curl/CurlClient.h"
#include "ObjectStore/S3/S3Error.h"
#include "ObjectStore/S3/S3Signer.h"

namespace S3
{
// The S3 endpoint host of a region.
struct S3Endpoint
{
    static std::string ForRegion(const std::string& region, bool useDualStack = false, bool useFips = false);
};

// host[:port] of an endpoint text that may carry a scheme, credentials or a path.
std::string EndpointHost(const std::string& endpoint);

struct ClientConfiguration
{
    std::string userAgent = "APN/1.0 Nimbrel/1.0 Nimbrel/3.7";
    std::string region = "us-east-1";
    bool useHttps = true;
    // Where requests go; empty: the region's endpoint.
    std::string endpointOverride;
    // The Host header (and signed host) instead of the endpoint's; empty: the endpoint's.
    std::string hostOverride;
    bool useVirtualAddressing = true;
    uint32_t maxConnections = 25;
    long connectTimeoutMs = 10000;
    // No progress for this long fails a request.
    long requestTimeoutMs = 30000;
    std::optional<CurlProxy> proxy;
};

class CredentialsProvider
{
public:
    virtual ~CredentialsProvider() = default;
    virtual Credentials GetCredentials() const = 0;
};

// Credentials that can be replaced while requests run (rotated IAM keys, renewed STS tokens).
class UpdatableCredentialsProvider : public CredentialsProvider
{
public:
    explicit UpdatableCredentialsProvider(Credentials credentials = {}) : m_credentials(std::move(credentials)) {}
    Credentials GetCredentials() const override
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return m_credentials;
    }
    void SetCredentials(Credentials credentials)
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_credentials = std::move(credentials);
    }
    // New long-term keys: the session token goes.
    void UpdateIamCredentials(const std::string& accessKeyId, const SecureString& secretKey)
    {
        SetCredentials({accessKeyId, secretKey, {}});
    }
    bool HasKeys() const
    {
        const Credentials c = GetCredentials();
        return !c.accessKeyId.empty() && !c.secretAccessKey.empty();
    }

private:
    mutable std::shared_mutex m_mutex;
    Credentials m_credentials;
};

struct ObjectSummary
{
    std::string key;
    // Milliseconds since the Unix epoch.
    int64_t lastModifiedMs = 0;
    int64_t size = 0;
};

struct CallOutcome
{
    bool success = false;
    bool cancelled = false;
    S3Error error;
    long statusCode = 0;
    std::map<std::string, std::string> headers;
};

struct GetObjectOutcome : CallOutcome
{
    uint64_t bytes = 0;
    // The bytes do not start at the asked offset (a server that ignored the range, a Content-Range
    // elsewhere) or run past the buffer: nothing of the buffer may be used.
    bool rangeMismatch = false;
    std::map<std::string, std::string> metadata; // x-amz-meta-* without the prefix
};

struct HeadObjectOutcome : CallOutcome
{
    uint64_t contentLength = 0;
    int64_t lastModifiedMs = 0;
};

struct ListObjectsOutcome : CallOutcome
{
    std::vector<ObjectSummary> contents;
    bool isTruncated = false;
    std::string nextMarker;
};

// The result of the blocking probe of the SDK's data store checks.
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
    using Continue = std::function<bool()>;

    S3Client(ClientConfiguration configuration, std::shared_ptr<CredentialsProvider> credentials);
    S3Client(ClientConfiguration configuration, Credentials credentials);

    void GetObjectAsync(const std::string& bucket, const std::string& key, uint64_t offset, char* buffer, uint64_t size,
                        Continue shouldContinue, std::function<void(GetObjectOutcome&&)> done) const;
    void PutObjectAsync(const std::string& bucket, const std::string& key, const char* data, uint64_t size,
                        const std::string& storageClass, Continue shouldContinue,
                        std::function<void(CallOutcome&&)> done) const;
    void HeadObjectAsync(const std::string& bucket, const std::string& key, Continue shouldContinue,
                         std::function<void(HeadObjectOutcome&&)> done) const;
    void DeleteObjectAsync(const std::string& bucket, const std::string& key, Continue shouldContinue,
                           std::function<void(CallOutcome&&)> done) const;
    void ListObjectsAsync(const std::string& bucket, const std::string& prefix, const std::string& marker,
                          Continue shouldContinue, std::function<void(ListObjectsOutcome&&)> done) const;
    // An empty location constraint sends no configuration body.
    void CreateBucketAsync(const std::string& bucket, const std::string& locationConstraint,
                           std::function<void(CallOutcome&&)> done) const;
    void DeleteBucketAsync(const std::string& bucket, std::function<void(CallOutcome&&)> done) const;

    // Blocking; for threads that may wait (never an actor's).
    Outcome HeadObject(const std::string& bucket, const std::string& key) const;

    // A presigned URL for GET or HEAD of the object, valid `expiresSeconds` (1..604800).
    std::string GeneratePresignedUrl(const std::string& bucket, const std::string& key, const std::string& method,
                                     int64_t expiresSeconds) const;

    // The host and the path of a request for the object, as the addressing style gives them.
    void Locate(const std::string& bucket, const std::string& key, std::string* host, std::string* path) const;

    const ClientConfiguration& GetConfiguration() const { return m_configuration; }
    const std::shared_ptr<CredentialsProvider>& GetCredentialsProvider() const { return m_credentials; }

private:
    CurlRequest Build(const std::string& method, const std::string& bucket, const std::string& key,
                      std::map<std::string, std::string> query, std::map<std::string, std::string> headers) const;

    ClientConfiguration m_configuration;
    std::shared_ptr<CredentialsProvider> m_credentials;
    std::unique_ptr<SigningKeyCache> m_keyCache;
    std::unique_ptr<CurlClient> m_curl;
};

// RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT") and ISO 8601 ("2009-10-12T17:50:30.000Z") times as
// milliseconds since the Unix epoch (64-bit); -1 when the text does not parse.
int64_t ParseHttpDate(const std::string& text);
int64_t ParseIso8601(const std::string& text);
} // namespace S3
