#include "ObjectStore/S3/S3Client.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "ObjectStore/S3/AwsSdkManager.h"

namespace S3
{
namespace
{
struct HeaderCapture
{
    uint64_t contentLength = 0;
    std::string eTag;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* capture = static_cast<HeaderCapture*>(user);
    std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos)
    {
        std::string name = line.substr(0, colon);
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        if (name == "content-length")
            capture->contentLength = std::strtoull(value.c_str(), nullptr, 10);
        else if (name == "etag")
            capture->eTag = value;
    }
    return size * count;
}
} // namespace

S3Client::S3Client(ClientConfiguration configuration, Credentials credentials)
    : m_configuration(std::move(configuration)), m_credentials(std::move(credentials))
{
    AwsSdkManager::InitApi();
}

void S3Client::Locate(const std::string& bucket, const std::string& key, std::string* host, std::string* path) const
{
    const std::string base = m_configuration.endpointOverride.empty()
                                 ? "s3." + m_configuration.region + ".amazonaws.com"
                                 : m_configuration.endpointOverride;
    if (m_configuration.useVirtualAddressing)
    {
        *host = bucket + "." + base;
        *path = "/" + key;
    }
    else
    {
        *host = base;
        *path = "/" + bucket + "/" + key;
    }
}

Outcome S3Client::HeadObject(const std::string& bucket, const std::string& key) const
{
    SignedRequest request;
    request.method = "HEAD";
    Locate(bucket, key, &request.host, &request.path);
    const std::string authorization =
        S3Signer::Sign(request, m_credentials, m_configuration.region, S3Signer::AmzDateNow());

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    Outcome outcome;
    if (!curl)
    {
        outcome.errorMessage = "Unable to create an HTTP request";
        return outcome;
    }
    const std::string url = std::string(m_configuration.useHttps ? "https://" : "http://") + request.host +
                            S3Signer::UriEncode(request.path, true);
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        if (name != "host")
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);

    HeaderCapture capture;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &capture);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, m_configuration.connectTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, m_configuration.requestTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);

    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
    {
        outcome.errorMessage = curl_easy_strerror(code);
        return outcome;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &outcome.statusCode);
    outcome.success = outcome.statusCode >= 200 && outcome.statusCode < 300;
    if (!outcome.success)
        outcome.errorMessage = "HTTP " + std::to_string(outcome.statusCode);
    outcome.contentLength = capture.contentLength;
    outcome.eTag = capture.eTag;
    return outcome;
}
} // namespace S3
