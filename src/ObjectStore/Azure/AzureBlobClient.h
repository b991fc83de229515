#pragma once
// AzureBlobClient: the blob service calls of the Azure back end over one CurlClient, each signed with
// Shared Key (AzureSharedKey.h) under the pinned service version.
//
//   call              request                                                        answer
//   ContainerExists   HEAD   /c?restype=container                                     200: true, 404: false
//   CreateContainer   PUT    /c?restype=container (private)                           201: true, 409 exists: false
//   DeleteContainer   DELETE /c?restype=container                                     202
//   GetBlob           GET    /c/b, x-ms-range bytes=off-(off+size-1), into the buffer  bytes written
//   PutBlob           PUT    /c/b, x-ms-blob-type BlockBlob, from the caller's memory  201
//   GetBlobProperties HEAD   /c/b                                                     length, Last-Modified
//   DeleteBlob        DELETE /c/b (no snapshot header)                                202
//   ListBlobs         GET    /c?restype=container&comp=list&prefix=&marker=&maxresults=1000
//
// Every request carries "timeout" (the server time-out, seconds); a transfer fails after the no-activity
// time-out without progress or the maximum execution time in all; no proxy is used (explicitly, not the
// environment's); nothing is retried here. A ranged read must be answered with 206 and a Content-Range
// starting at the offset (200 only at offset 0, cut to the buffer); a read at or past the blob's end (416)
// answers no bytes. A failed call carries the status, the error code (the "x-ms-error-code" header, else
// the XML body's Code), the message and, for a transport failure, curl's text and the socket's errno.
//
// Each call answers once through its callback, on the shared answer pool (AnswerPool) or, without one, on
// the transfer thread. Thread-safe; the buffer or data of a
// call must stay valid until its answer.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Crypto/SecureString.h"
#include "ObjectStore/Curl/CurlClient.h"

namespace Azure
{
// A storage account: its name, key and blob service URL.
struct StorageAccount
{
    static constexpr const char* DEVELOPMENT_ACCOUNT = "devstoreaccount1";
    static constexpr const char* DEVELOPMENT_KEY =
        "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";
    static constexpr const char* DEVELOPMENT_BLOB_ENDPOINT = "http://127.0.0.1:10000/devstoreaccount1";

    std::string name;
    SecureString key;
    // Scheme, host[:port] and an optional path (the emulator's account), without a trailing "/".
    std::string blobEndpoint;

    // "UseDevelopmentStorage=true": the emulator's account at DEVELOPMENT_BLOB_ENDPOINT. Any other text:
    // InvalidArgumentException.
    static StorageAccount Parse(const std::string& connectionString);
    // The account at "http(s)://<name>.blob.<suffix>"; a suffix that carries a scheme is the blob service
    // URL itself (a local service). The key is the decoded account key.
    static StorageAccount FromSuffix(const std::string& name, SecureString key, const std::string& endpointSuffix,
                                     bool useHttps);
};

struct BlobRequestOptions
{
    long noActivityTimeoutMs = 60000;
    int serverTimeoutSeconds = 30;
    long maximumExecutionTimeMs = 30000;
    uint32_t maxConnections = 65;
};

struct BlobItem
{
    std::string name;
    // Whole seconds since the Unix epoch.
    int64_t lastModifiedSeconds = 0;
    int64_t size = 0;
};

struct BlobOutcome
{
    bool success = false;
    bool cancelled = false;
    long statusCode = 0;
    std::string errorCode;
    std::string errorMessage;
    // The layer's own text of the failure (curl's, or "HTTP <status>").
    std::string failureText;
    // A transport failure: curl's code and the socket's errno (0 when none).
    int curlCode = 0;
    long osErrno = 0;
    bool responsePresent = false;

    bool boolValue = false; // ContainerExists, CreateContainer
    uint64_t bytes = 0;     // GetBlob
    BlobItem properties;    // GetBlobProperties
    std::vector<BlobItem> items;
    std::string nextMarker; // ListBlobs
};

// The process's shared pool where the answers of every client are delivered (made once, by Init). Without
// it answers are delivered on the transfer thread.
class AnswerPool
{
public:
    // Makes the pool of `threads` threads; false when it was made already (the first size holds).
    static bool Init(unsigned threads);
    static bool Exists();
    static void Post(std::function<void()> job);
};

class AzureBlobClient
{
public:
    using Continue = std::function<bool()>;
    using Done = std::function<void(BlobOutcome&&)>;
    static constexpr int MAX_RESULTS = 1000;

    AzureBlobClient(StorageAccount account, BlobRequestOptions options);
    // Ends the open transfers (answered as cancelled) and waits until every answer of this client has been
    // delivered, so no pool thread still works for it afterwards.
    ~AzureBlobClient();

    void ContainerExists(const std::string& container, Continue shouldContinue, Done done) const;
    void CreateContainer(const std::string& container, Done done) const;
    void DeleteContainer(const std::string& container, Done done) const;
    void GetBlob(const std::string& container, const std::string& blob, char* buffer, uint64_t size, uint64_t offset,
                 Continue shouldContinue, Done done) const;
    void PutBlob(const std::string& container, const std::string& blob, const char* data, uint64_t size,
                 Continue shouldContinue, Done done) const;
    void GetBlobProperties(const std::string& container, const std::string& blob, Continue shouldContinue,
                           Done done) const;
    void DeleteBlob(const std::string& container, const std::string& blob, Continue shouldContinue, Done done) const;
    void ListBlobs(const std::string& container, const std::string& prefix, const std::string& marker,
                   Continue shouldContinue, Done done) const;

    const StorageAccount& GetAccount() const { return m_account; }

    // The signed request of a call (for tests of the signing).
    CurlRequest Build(const std::string& method, const std::string& container, const std::string& blob,
                      std::map<std::string, std::string> query, std::map<std::string, std::string> headers,
                      const std::string& date) const;

private:
    struct Pending;
    // `done` wrapped to run on the answer pool, counted until it has returned.
    Done Deliver(Done done) const;

    StorageAccount m_account;
    BlobRequestOptions m_options;
    std::string m_basePath; // the endpoint's path, e.g. "/devstoreaccount1"
    std::shared_ptr<Pending> m_pending;
    std::unique_ptr<CurlClient> m_curl;
};

// Seconds since the Unix epoch of an RFC 1123 time, in 64 bits; -1 when the text does not parse.
int64_t ParseRfc1123Seconds(const std::string& text);
} // namespace Azure
