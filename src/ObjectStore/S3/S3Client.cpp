#include "ObjectStore/S3/S3Client.h"

#include <ctime>

#include "ObjectStore/Common/HttpText.h"
#include "ObjectStore/Curl/XmlDocument.h"
#include "ObjectStore/S3/AwsLogger.h"

namespace S3
{
namespace
{
CurlClientConfig CurlConfigOf(const ClientConfiguration& configuration)
{
    CurlClientConfig config;
    config.maxConnections = configuration.maxConnections;
    config.connectTimeoutMs = configuration.connectTimeoutMs;
    config.requestTimeoutMs = configuration.requestTimeoutMs;
    config.userAgent = configuration.userAgent;
    config.proxy = configuration.proxy;
    return config;
}

// Fills the common part of an outcome; true when the answer is a 2xx.
bool Settle(const CurlResponse& response, CallOutcome& outcome)
{
    outcome.statusCode = response.statusCode;
    outcome.headers = response.headers;
    outcome.cancelled = response.cancelled;
    outcome.success =
        response.TransportOk() && !response.cancelled && response.statusCode >= 200 && response.statusCode < 300;
    if (!outcome.success)
    {
        outcome.error = S3ErrorFromResponse(response);
        // Method, status and name only: headers and query strings may carry secrets.
        AwsLogger::Instance().LogStream(AwsLogLevel::Error, "S3Client",
                                        response.TransportOk() && !response.cancelled
                                            ? "Request failed: HTTP " + std::to_string(response.statusCode) + " " +
                                                  outcome.error.exceptionName
                                            : "Request failed: " + outcome.error.message);
    }
    return outcome.success;
}

S3Error RangeError(const std::string& message, const CurlResponse& response)
{
    S3Error error;
    error.type = S3Errors::UNKNOWN;
    error.exceptionName = "InvalidRangeAnswer";
    error.message = message;
    error.responseCode = static_cast<int>(response.statusCode);
    error.responseHeaders = response.headers;
    error.shouldRetry = true;
    return error;
}

std::string ToAmzDate(const std::time_t when)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}
} // namespace

std::string S3Endpoint::ForRegion(const std::string& region, bool, bool)
{
    if (region.empty() || region == "us-east-1")
        return "s3.amazonaws.com";
    if (region == "fips-us-gov-west-1")
        return "s3-fips-us-gov-west-1.amazonaws.com";
    if (region == "cn-north-1" || region == "cn-northwest-1")
        return "s3." + region + ".amazonaws.com.cn";
    return "s3." + region + ".amazonaws.com";
}

std::string EndpointHost(const std::string& endpoint)
{
    std::string host = endpoint;
    const auto scheme = host.find("://");
    if (scheme != std::string::npos)
        host.erase(0, scheme + 3);
    const auto slash = host.find_first_of("/?#");
    if (slash != std::string::npos)
        host.erase(slash);
    const auto at = host.rfind('@');
    if (at != std::string::npos)
        host.erase(0, at + 1);
    return host;
}

int64_t ParseHttpDate(const std::string& text)
{
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
    if (!end)
        return -1;
    return static_cast<int64_t>(timegm(&tm)) * 1000;
}

int64_t ParseIso8601(const std::string& text)
{
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (!end)
        return -1;
    int64_t millis = 0;
    if (*end == '.')
    {
        int digits = 0;
        for (++end; *end >= '0' && *end <= '9'; ++end, ++digits)
            if (digits < 3)
                millis = millis * 10 + (*end - '0');
        for (; digits < 3; ++digits)
            millis *= 10;
    }
    return static_cast<int64_t>(timegm(&tm)) * 1000 + millis;
}

S3Client::S3Client(ClientConfiguration configuration, std::shared_ptr<CredentialsProvider> credentials)
    : m_configuration(std::move(configuration)), m_credentials(std::move(credentials)),
      m_keyCache(std::make_unique<SigningKeyCache>()),
      m_curl(std::make_unique<CurlClient>(CurlConfigOf(m_configuration)))
{
}

S3Client::S3Client(ClientConfiguration configuration, Credentials credentials)
    : S3Client(std::move(configuration), std::make_shared<UpdatableCredentialsProvider>(std::move(credentials)))
{
}

void S3Client::Locate(const std::string& bucket, const std::string& key, std::string* host, std::string* path) const
{
    const std::string base = m_configuration.endpointOverride.empty() ? S3Endpoint::ForRegion(m_configuration.region)
                                                                      : EndpointHost(m_configuration.endpointOverride);
    if (m_configuration.useVirtualAddressing)
    {
        *host = bucket + "." + base;
        *path = "/" + key;
    }
    else
    {
        *host = base;
        *path = "/" + bucket + (key.empty() ? "" : "/" + key);
    }
}

CurlRequest S3Client::Build(const std::string& method, const std::string& bucket, const std::string& key,
                            std::map<std::string, std::string> query, std::map<std::string, std::string> headers) const
{
    SignedRequest signing;
    signing.method = method;
    std::string host;
    Locate(bucket, key, &host, &signing.path);
    // The host override names the direct endpoint while the request goes to the configured one.
    signing.host = m_configuration.hostOverride.empty() ? host : m_configuration.hostOverride;
    signing.query = std::move(query);
    signing.headers = std::move(headers);
    const std::string authorization = S3Signer::Sign(signing, m_credentials->GetCredentials(), m_configuration.region,
                                                     S3Signer::AmzDateNow(), m_keyCache.get());

    CurlRequest request;
    request.method = method;
    request.url =
        std::string(m_configuration.useHttps ? "https://" : "http://") + host + S3Signer::UriEncode(signing.path, true);
    std::string separator = "?";
    for (const auto& [name, value] : signing.query)
    {
        request.url += separator + S3Signer::UriEncode(name, false);
        if (!value.empty())
            request.url += "=" + S3Signer::UriEncode(value, false);
        separator = "&";
    }
    for (const auto& [name, value] : signing.headers)
        request.headers.emplace_back(name == "host" ? "Host" : name, value);
    request.headers.emplace_back("Authorization", authorization);
    return request;
}

void S3Client::GetObjectAsync(const std::string& bucket, const std::string& key, uint64_t offset, char* buffer,
                              uint64_t size, Continue shouldContinue,
                              std::function<void(GetObjectOutcome&&)> done) const
{
    CurlRequest request = Build("GET", bucket, key, {}, {{"range", CreateHttpByteRange(offset, size)}});
    request.sinkData = buffer;
    request.sinkCapacity = size;
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(
        std::move(request),
        [offset, done = std::move(done)](CurlResponse&& response)
        {
            GetObjectOutcome outcome;
            // A whole object cut at the buffer's end is a good answer to a read from 0.
            const bool cutWhole =
                response.sinkOverflow && response.statusCode == 200 && offset == 0 && !response.cancelled;
            if (cutWhole)
            {
                response.curlCode = 0;
                response.sinkOverflow = false;
            }
            if (Settle(response, outcome))
            {
                uint64_t start = 0;
                const std::string* range = response.Header("content-range");
                if (response.statusCode == 206)
                {
                    if (!range || !ParseContentRangeStart(*range, &start) || start != offset)
                        outcome.error =
                            RangeError("The answer's Content-Range does not start at the offset asked for", response);
                    else
                        outcome.bytes = response.sinkBytes;
                }
                else if (response.statusCode == 200 && offset == 0)
                    outcome.bytes = response.sinkBytes;
                else
                    outcome.error = RangeError("The server answered a ranged read with the whole object", response);
                if (!outcome.error.message.empty())
                {
                    outcome.success = false;
                    outcome.rangeMismatch = true;
                }
            }
            else if (response.sinkOverflow)
            {
                outcome.rangeMismatch = true;
                outcome.error =
                    RangeError(response.statusCode == 200 ? "The server answered a ranged read with the whole object"
                                                          : "The answer is longer than the range asked for",
                               response);
            }
            for (const auto& [name, value] : response.headers)
                if (name.rfind("x-amz-meta-", 0) == 0)
                    outcome.metadata[name.substr(11)] = value;
            done(std::move(outcome));
        });
}

void S3Client::PutObjectAsync(const std::string& bucket, const std::string& key, const char* data, uint64_t size,
                              const std::string& storageClass, Continue shouldContinue,
                              std::function<void(CallOutcome&&)> done) const
{
    std::map<std::string, std::string> headers{{"content-type", "application/octet-stream"},
                                               {"content-length", std::to_string(size)}};
    if (!storageClass.empty())
        headers["x-amz-storage-class"] = storageClass;
    CurlRequest request = Build("PUT", bucket, key, {}, std::move(headers));
    // An empty body still goes through the read path, so curl sends a Content-Length of 0.
    static const char nothing = 0;
    request.bodyData = data ? data : &nothing;
    request.bodyLength = size;
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(std::move(request),
                      [done = std::move(done)](CurlResponse&& response)
                      {
                          CallOutcome outcome;
                          Settle(response, outcome);
                          done(std::move(outcome));
                      });
}

void S3Client::HeadObjectAsync(const std::string& bucket, const std::string& key, Continue shouldContinue,
                               std::function<void(HeadObjectOutcome&&)> done) const
{
    CurlRequest request = Build("HEAD", bucket, key, {}, {});
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(std::move(request),
                      [done = std::move(done)](CurlResponse&& response)
                      {
                          HeadObjectOutcome outcome;
                          if (Settle(response, outcome))
                          {
                              if (const std::string* length = response.Header("content-length"))
                                  outcome.contentLength = std::strtoull(length->c_str(), nullptr, 10);
                              if (const std::string* modified = response.Header("last-modified"))
                                  outcome.lastModifiedMs = std::max<int64_t>(0, ParseHttpDate(*modified));
                          }
                          done(std::move(outcome));
                      });
}

void S3Client::DeleteObjectAsync(const std::string& bucket, const std::string& key, Continue shouldContinue,
                                 std::function<void(CallOutcome&&)> done) const
{
    CurlRequest request = Build("DELETE", bucket, key, {}, {});
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(std::move(request),
                      [done = std::move(done)](CurlResponse&& response)
                      {
                          CallOutcome outcome;
                          Settle(response, outcome);
                          done(std::move(outcome));
                      });
}

void S3Client::ListObjectsAsync(const std::string& bucket, const std::string& prefix, const std::string& marker,
                                Continue shouldContinue, std::function<void(ListObjectsOutcome&&)> done) const
{
    std::map<std::string, std::string> query;
    if (!marker.empty())
        query["marker"] = marker;
    if (!prefix.empty())
        query["prefix"] = prefix;
    CurlRequest request = Build("GET", bucket, "", std::move(query), {});
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(
        std::move(request),
        [done = std::move(done)](CurlResponse&& response)
        {
            ListObjectsOutcome outcome;
            if (Settle(response, outcome))
            {
                XmlDocument document(response.body);
                if (!document.Valid() || document.RootName() != "ListBucketResult" || response.bodyTruncated)
                {
                    outcome.success = false;
                    outcome.error.type = S3Errors::UNKNOWN;
                    outcome.error.message = "Unable to parse the listing.";
                    outcome.error.responseCode = static_cast<int>(response.statusCode);
                    outcome.error.shouldRetry = true;
                }
                else
                {
                    outcome.isTruncated = document.RootChildText("IsTruncated") == "true";
                    outcome.nextMarker = document.RootChildText("NextMarker");
                    document.ForEachChild(
                        nullptr, "Contents",
                        [&](xmlNode* node)
                        {
                            ObjectSummary summary;
                            summary.key = XmlDocument::ChildText(node, "Key");
                            summary.lastModifiedMs =
                                std::max<int64_t>(0, ParseIso8601(XmlDocument::ChildText(node, "LastModified")));
                            summary.size = std::strtoll(XmlDocument::ChildText(node, "Size").c_str(), nullptr, 10);
                            outcome.contents.push_back(std::move(summary));
                        });
                }
            }
            done(std::move(outcome));
        });
}

void S3Client::CreateBucketAsync(const std::string& bucket, const std::string& locationConstraint,
                                 std::function<void(CallOutcome&&)> done) const
{
    auto body = std::make_shared<std::string>();
    if (!locationConstraint.empty())
        *body = "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><LocationConstraint>" +
                locationConstraint + "</LocationConstraint></CreateBucketConfiguration>";
    CurlRequest request = Build("PUT", bucket, "", {},
                                {{"x-amz-acl", "private"},
                                 {"content-length", std::to_string(body->size())},
                                 {"content-type", "application/xml"}});
    request.bodyData = body->data();
    request.bodyLength = body->size();
    m_curl->SendAsync(std::move(request),
                      [body, done = std::move(done)](CurlResponse&& response)
                      {
                          CallOutcome outcome;
                          Settle(response, outcome);
                          done(std::move(outcome));
                      });
}

void S3Client::DeleteBucketAsync(const std::string& bucket, std::function<void(CallOutcome&&)> done) const
{
    m_curl->SendAsync(Build("DELETE", bucket, "", {}, {}),
                      [done = std::move(done)](CurlResponse&& response)
                      {
                          CallOutcome outcome;
                          Settle(response, outcome);
                          done(std::move(outcome));
                      });
}

Outcome S3Client::HeadObject(const std::string& bucket, const std::string& key) const
{
    const CurlResponse response = m_curl->Send(Build("HEAD", bucket, key, {}, {}));
    Outcome outcome;
    if (!response.TransportOk())
    {
        outcome.errorMessage = response.errorText;
        return outcome;
    }
    outcome.statusCode = response.statusCode;
    outcome.success = response.statusCode >= 200 && response.statusCode < 300;
    if (!outcome.success)
        outcome.errorMessage = "HTTP " + std::to_string(response.statusCode);
    if (const std::string* length = response.Header("content-length"))
        outcome.contentLength = std::strtoull(length->c_str(), nullptr, 10);
    if (const std::string* tag = response.Header("etag"))
        outcome.eTag = *tag;
    return outcome;
}

std::string S3Client::GeneratePresignedUrl(const std::string& bucket, const std::string& key, const std::string& method,
                                           int64_t expiresSeconds) const
{
    SignedRequest request;
    request.method = method;
    std::string host;
    Locate(bucket, key, &host, &request.path);
    request.host = host;
    return S3Signer::Presign(request, m_configuration.useHttps ? "https" : "http", m_credentials->GetCredentials(),
                             m_configuration.region, ToAmzDate(std::time(nullptr)), expiresSeconds);
}
} // namespace S3
