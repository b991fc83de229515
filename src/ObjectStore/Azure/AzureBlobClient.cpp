#include "ObjectStore/Azure/AzureBlobClient.h"

#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Crypto/SecureBase64.h"
#include "ObjectStore/Azure/AzureSharedKey.h"
#include "ObjectStore/Common/HttpText.h"
#include "ObjectStore/Curl/XmlDocument.h"
#include "ObjectStore/S3/S3Signer.h"

#include <libxml/tree.h>

namespace Azure
{
namespace
{
CurlClientConfig CurlConfigOf(const BlobRequestOptions& options)
{
    CurlClientConfig config;
    config.maxConnections = options.maxConnections;
    config.requestTimeoutMs = options.noActivityTimeoutMs;
    config.totalTimeoutMs = options.maximumExecutionTimeMs;
    config.proxy.reset();
    return config;
}

// The outcome's status and error fields; true for a 2xx answer.
bool Settle(const CurlResponse& response, BlobOutcome& outcome)
{
    outcome.statusCode = response.statusCode;
    outcome.cancelled = response.cancelled;
    outcome.curlCode = response.curlCode;
    outcome.osErrno = response.osErrno;
    outcome.responsePresent = response.statusCode != 0;
    outcome.success =
        response.TransportOk() && !response.cancelled && response.statusCode >= 200 && response.statusCode < 300;
    if (outcome.success)
        return true;
    if (!response.TransportOk() || response.cancelled)
    {
        outcome.failureText = response.cancelled ? "The request was cancelled" : response.errorText;
        return false;
    }
    outcome.failureText = "HTTP " + std::to_string(response.statusCode);
    if (const std::string* code = response.Header("x-ms-error-code"))
        outcome.errorCode = *code;
    if (!response.body.empty())
    {
        XmlDocument document(response.body);
        if (document.Valid() && document.RootName() == "Error")
        {
            if (outcome.errorCode.empty())
                outcome.errorCode = document.RootChildText("Code");
            outcome.errorMessage = document.RootChildText("Message");
        }
    }
    return false;
}

void Fail(BlobOutcome& outcome, const std::string& text)
{
    outcome.success = false;
    outcome.failureText = text;
}

const char EMPTY_BODY = 0;
} // namespace

StorageAccount StorageAccount::Parse(const std::string& connectionString)
{
    if (connectionString != "UseDevelopmentStorage=true")
        VELOR_THROW(InvalidArgumentException("Unsupported storage connection string"));
    StorageAccount account;
    account.name = DEVELOPMENT_ACCOUNT;
    account.key = SecureFromBase64(DEVELOPMENT_KEY);
    account.blobEndpoint = DEVELOPMENT_BLOB_ENDPOINT;
    return account;
}

StorageAccount StorageAccount::FromSuffix(const std::string& name, SecureString key, const std::string& endpointSuffix,
                                          bool useHttps)
{
    StorageAccount account;
    account.name = name;
    account.key = std::move(key);
    if (endpointSuffix.find("://") != std::string::npos)
        account.blobEndpoint = endpointSuffix;
    else
        account.blobEndpoint = std::string(useHttps ? "https://" : "http://") + name + ".blob." + endpointSuffix;
    while (!account.blobEndpoint.empty() && account.blobEndpoint.back() == '/')
        account.blobEndpoint.pop_back();
    return account;
}

int64_t ParseRfc1123Seconds(const std::string& text)
{
    std::tm tm{};
    if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm))
        return -1;
    return static_cast<int64_t>(timegm(&tm));
}

namespace
{
// Plain threads over one queue: made once, never stopped (a process's last answers may still be in it
// at exit), and no thread of the actor runtime.
class SharedPool
{
public:
    explicit SharedPool(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            std::thread([this] { Run(); }).detach();
    }
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_ready.notify_one();
    }

private:
    void Run()
    {
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
};

std::atomic<SharedPool*> g_pool{nullptr};
std::mutex g_poolMutex;
} // namespace

bool AnswerPool::Init(unsigned threads)
{
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (g_pool.load())
        return false;
    g_pool.store(new SharedPool(threads));
    return true;
}

bool AnswerPool::Exists()
{
    return g_pool.load() != nullptr;
}

void AnswerPool::Post(std::function<void()> job)
{
    if (SharedPool* pool = g_pool.load(std::memory_order_acquire))
        pool->Post(std::move(job));
    else
        job();
}

struct AzureBlobClient::Pending
{
    std::mutex mutex;
    std::condition_variable idle;
    size_t count = 0;
};

AzureBlobClient::AzureBlobClient(StorageAccount account, BlobRequestOptions options)
    : m_account(std::move(account)), m_options(options), m_pending(std::make_shared<Pending>()),
      m_curl(std::make_unique<CurlClient>(CurlConfigOf(options)))
{
    const auto scheme = m_account.blobEndpoint.find("://");
    const auto slash = m_account.blobEndpoint.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (slash != std::string::npos)
        m_basePath = m_account.blobEndpoint.substr(slash);
}

AzureBlobClient::~AzureBlobClient()
{
    m_curl.reset();
    std::unique_lock<std::mutex> lock(m_pending->mutex);
    m_pending->idle.wait(lock, [this] { return m_pending->count == 0; });
}

AzureBlobClient::Done AzureBlobClient::Deliver(Done done) const
{
    return [pending = m_pending, done = std::move(done)](BlobOutcome&& outcome) mutable
    {
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            ++pending->count;
        }
        AnswerPool::Post(
            [pending, done = std::move(done), outcome = std::move(outcome)]() mutable
            {
                done(std::move(outcome));
                std::lock_guard<std::mutex> lock(pending->mutex);
                if (--pending->count == 0)
                    pending->idle.notify_all();
            });
    };
}

CurlRequest AzureBlobClient::Build(const std::string& method, const std::string& container, const std::string& blob,
                                   std::map<std::string, std::string> query, std::map<std::string, std::string> headers,
                                   const std::string& date) const
{
    query["timeout"] = std::to_string(m_options.serverTimeoutSeconds);
    headers["x-ms-date"] = date;
    headers["x-ms-version"] = API_VERSION;
    std::string path = "/" + S3::S3Signer::UriEncode(container, false);
    if (!blob.empty())
        path += "/" + S3::S3Signer::UriEncode(blob, true);

    SharedKeyRequest signing{method, m_account.name, m_basePath + path, query, headers};
    CurlRequest request;
    request.method = method;
    request.url = m_account.blobEndpoint + path;
    std::string separator = "?";
    for (const auto& [name, value] : query)
    {
        request.url += separator + S3::S3Signer::UriEncode(name, false) + "=" + S3::S3Signer::UriEncode(value, false);
        separator = "&";
    }
    for (const auto& [name, value] : headers)
        request.headers.emplace_back(name, value);
    request.headers.emplace_back("Authorization", AzureSharedKey::Authorization(signing, m_account.key));
    return request;
}

namespace
{
std::string Now()
{
    return AzureSharedKey::Rfc1123(std::time(nullptr));
}
} // namespace

void AzureBlobClient::ContainerExists(const std::string& container, Continue shouldContinue, Done done) const
{
    CurlRequest request = Build("HEAD", container, "", {{"restype", "container"}}, {}, Now());
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(std::move(request),
                      [done = Deliver(std::move(done))](CurlResponse&& response)
                      {
                          BlobOutcome outcome;
                          if (Settle(response, outcome))
                              outcome.boolValue = true;
                          else if (outcome.statusCode == 404)
                          {
                              outcome.success = true;
                              outcome.boolValue = false;
                          }
                          done(std::move(outcome));
                      });
}

void AzureBlobClient::CreateContainer(const std::string& container, Done done) const
{
    CurlRequest request = Build("PUT", container, "", {{"restype", "container"}}, {{"content-length", "0"}}, Now());
    request.bodyData = &EMPTY_BODY;
    request.bodyLength = 0;
    m_curl->SendAsync(std::move(request),
                      [done = Deliver(std::move(done))](CurlResponse&& response)
                      {
                          BlobOutcome outcome;
                          if (Settle(response, outcome))
                              outcome.boolValue = true;
                          else if (outcome.statusCode == 409 && outcome.errorCode == "ContainerAlreadyExists")
                          {
                              outcome.success = true;
                              outcome.boolValue = false;
                          }
                          done(std::move(outcome));
                      });
}

void AzureBlobClient::DeleteContainer(const std::string& container, Done done) const
{
    CurlRequest request = Build("DELETE", container, "", {{"restype", "container"}}, {}, Now());
    m_curl->SendAsync(std::move(request),
                      [done = Deliver(std::move(done))](CurlResponse&& response)
                      {
                          BlobOutcome outcome;
                          Settle(response, outcome);
                          done(std::move(outcome));
                      });
}

void AzureBlobClient::GetBlob(const std::string& container, const std::string& blob, char* buffer, uint64_t size,
                              uint64_t offset, Continue shouldContinue, Done done) const
{
    CurlRequest request = Build("GET", container, blob, {}, {{"x-ms-range", CreateHttpByteRange(offset, size)}}, Now());
    request.sinkData = buffer;
    request.sinkCapacity = size;
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(
        std::move(request),
        [offset, done = Deliver(std::move(done))](CurlResponse&& response)
        {
            BlobOutcome outcome;
            // A whole blob cut at the buffer's end is a good answer to a read from 0.
            if (response.sinkOverflow && response.statusCode == 200 && offset == 0 && !response.cancelled)
            {
                response.curlCode = 0;
                response.sinkOverflow = false;
            }
            if (Settle(response, outcome))
            {
                uint64_t start = 0;
                const std::string* range = response.Header("content-range");
                if (response.statusCode == 206 && range && ParseContentRangeStart(*range, &start) && start == offset)
                    outcome.bytes = response.sinkBytes;
                else if (response.statusCode == 200 && offset == 0)
                    outcome.bytes = response.sinkBytes;
                else
                    Fail(outcome, "The answer is not the range asked for");
            }
            else if (response.sinkOverflow)
            {
                // An answer, only not the one asked for: no transport failure.
                outcome.curlCode = 0;
                outcome.osErrno = 0;
                Fail(outcome, response.statusCode == 200 ? "The answer is not the range asked for"
                                                         : "The answer is longer than the range asked for");
            }
            else if (outcome.statusCode == 416)
            {
                // At or past the blob's end: nothing to read.
                outcome.success = true;
                outcome.bytes = 0;
            }
            done(std::move(outcome));
        });
}

void AzureBlobClient::PutBlob(const std::string& container, const std::string& blob, const char* data, uint64_t size,
                              Continue shouldContinue, Done done) const
{
    CurlRequest request = Build("PUT", container, blob, {},
                                {{"x-ms-blob-type", "BlockBlob"},
                                 {"content-type", "application/octet-stream"},
                                 {"content-length", std::to_string(size)}},
                                Now());
    request.bodyData = data ? data : &EMPTY_BODY;
    request.bodyLength = size;
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(std::move(request),
                      [done = Deliver(std::move(done))](CurlResponse&& response)
                      {
                          BlobOutcome outcome;
                          Settle(response, outcome);
                          done(std::move(outcome));
                      });
}

void AzureBlobClient::GetBlobProperties(const std::string& container, const std::string& blob, Continue shouldContinue,
                                        Done done) const
{
    CurlRequest request = Build("HEAD", container, blob, {}, {}, Now());
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(std::move(request),
                      [blob, done = Deliver(std::move(done))](CurlResponse&& response)
                      {
                          BlobOutcome outcome;
                          if (Settle(response, outcome))
                          {
                              outcome.properties.name = blob;
                              if (const std::string* length = response.Header("content-length"))
                                  outcome.properties.size = std::strtoll(length->c_str(), nullptr, 10);
                              if (const std::string* modified = response.Header("last-modified"))
                                  outcome.properties.lastModifiedSeconds =
                                      std::max<int64_t>(0, ParseRfc1123Seconds(*modified));
                          }
                          done(std::move(outcome));
                      });
}

void AzureBlobClient::DeleteBlob(const std::string& container, const std::string& blob, Continue shouldContinue,
                                 Done done) const
{
    CurlRequest request = Build("DELETE", container, blob, {}, {}, Now());
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(std::move(request),
                      [done = Deliver(std::move(done))](CurlResponse&& response)
                      {
                          BlobOutcome outcome;
                          Settle(response, outcome);
                          done(std::move(outcome));
                      });
}

void AzureBlobClient::ListBlobs(const std::string& container, const std::string& prefix, const std::string& marker,
                                Continue shouldContinue, Done done) const
{
    std::map<std::string, std::string> query{
        {"restype", "container"}, {"comp", "list"}, {"maxresults", std::to_string(MAX_RESULTS)}};
    if (!prefix.empty())
        query["prefix"] = prefix;
    if (!marker.empty())
        query["marker"] = marker;
    CurlRequest request = Build("GET", container, "", std::move(query), {}, Now());
    request.shouldContinue = std::move(shouldContinue);
    m_curl->SendAsync(
        std::move(request),
        [done = Deliver(std::move(done))](CurlResponse&& response)
        {
            BlobOutcome outcome;
            if (Settle(response, outcome))
            {
                XmlDocument document(response.body);
                if (!document.Valid() || document.RootName() != "EnumerationResults" || response.bodyTruncated)
                    Fail(outcome, "Unable to parse the listing");
                else
                {
                    document.ForEachChild(
                        nullptr, "Blobs",
                        [&](xmlNode* blobs)
                        {
                            document.ForEachChild(
                                blobs, "Blob",
                                [&](xmlNode* blob)
                                {
                                    BlobItem item;
                                    item.name = XmlDocument::ChildText(blob, "Name");
                                    xmlNode* properties = nullptr;
                                    document.ForEachChild(blob, "Properties", [&](xmlNode* p) { properties = p; });
                                    if (properties)
                                    {
                                        item.size = std::strtoll(
                                            XmlDocument::ChildText(properties, "Content-Length").c_str(), nullptr, 10);
                                        item.lastModifiedSeconds = std::max<int64_t>(
                                            0,
                                            ParseRfc1123Seconds(XmlDocument::ChildText(properties, "Last-Modified")));
                                    }
                                    outcome.items.push_back(std::move(item));
                                });
                        });
                    outcome.nextMarker = document.RootChildText("NextMarker");
                }
            }
            done(std::move(outcome));
        });
}
} // namespace Azure
