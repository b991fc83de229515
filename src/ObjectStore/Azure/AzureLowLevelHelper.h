// AzureLowLevelHelper: the bridge between the Azure store actor and the blob layer (AzureBlobClient).
//
//   store coroutine --XxxAsync()--> AsyncTask + blob call --> CurlClient thread --> shared pool thread
//         ^                                                                       | ProcessResult:
//         +---------------- Await(future) resumes on the actor <------ answer or reject the task
//
// Each Async member starts one request and returns at once with the future the store awaits; it must be
// called on a resumable actor's coroutine. When the request ends, its outcome is handed to the process's
// shared pool (InitApi), where the answer is built (a listing is parsed off the transfer thread) and
// the task answered or rejected exactly once:
//
//   outcome                                   the future
//   success                                   the call's value
//   stopped by the token (cancelled)          ObjectStoreOperationCancelledException
//   an answer of the service or a transport   AzureException (ObjectStoreExceptions.h): code, details,
//   failure                                   status, innerError = the socket's errno (generic category)
//   the answer function threw                 that exception, logged at error "Unknown Azure exception
//                                             occurred: " + its text
//
// Tokens: a source (one per connection generation of a store) hands out tokens sharing its state;
// Cancel() stops every request carrying one at its next chunk or progress tick. A null token, or a token
// of no source, cannot be cancelled. CreateContainerAsync and DeleteContainerAsync take none.
//
// InitApi(n) makes the shared pool of n threads once per process; a later call with another size throws
// InternalErrorException "The Azure SDK thread pool is not resizable!". Without InitApi the answers are
// built on the transfer thread. The log level (EnableLogging) is process-wide and lock-free.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Actors/FutureRef.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "Common/Logger/Logger.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"
#include "ObjectStore/ObjectStoreExceptions.h"

namespace Azure
{
class AzureBlobClient;
struct BlobOutcome;
} // namespace Azure

class AzureCancellationToken
{
public:
    AzureCancellationToken() = default;
    explicit AzureCancellationToken(std::shared_ptr<std::atomic<bool>> state) : m_state(std::move(state)) {}
    bool CanBeCancelled() const { return m_state != nullptr; }
    bool IsCancelled() const { return m_state && m_state->load(std::memory_order_relaxed); }
    const std::shared_ptr<std::atomic<bool>>& GetState() const { return m_state; }

private:
    std::shared_ptr<std::atomic<bool>> m_state;
};

class AzureCancellationTokenSource
{
public:
    AzureCancellationTokenSource() : m_state(std::make_shared<std::atomic<bool>>(false)) {}
    void Cancel() { m_state->store(true); }
    AzureCancellationToken GetToken() const { return AzureCancellationToken(m_state); }

private:
    std::shared_ptr<std::atomic<bool>> m_state;
};

class AzureLowLevelHelper
{
public:
    enum class AzureLogLevel : uint8_t
    {
        Off = 0,
        Error,
        Warning,
        Informational,
        Verbose,
    };

    static void InitApi(unsigned threads);

    // disabled: off; fatal, critical, error: error; warning: warning; notice, info: informational;
    // debug, trace and any higher number: verbose. Applies to all later operations.
    static void EnableLogging(LogLevel level) { Level().store(ToAzureLogLevel(level)); }

    static AzureLogLevel GetLogLevel() { return Level().load(); }

    static AzureLogLevel ToAzureLogLevel(LogLevel level)
    {
        const int n = static_cast<int>(level);
        if (n == 0)
            return AzureLogLevel::Off;
        if (n <= 3)
            return AzureLogLevel::Error;
        if (n == 4)
            return AzureLogLevel::Warning;
        if (n <= 6)
            return AzureLogLevel::Informational;
        return AzureLogLevel::Verbose;
    }

    using Token = std::unique_ptr<AzureCancellationToken>;
    using Client = Azure::AzureBlobClient;

    static FutureRef<bool> ContainerExistsAsync(const Client& client, const std::string& container, Token token);
    // True when this call created the container, false when it was there.
    static FutureRef<bool> CreateContainerAsync(const Client& client, const std::string& container);
    static FutureRef<void> DeleteContainerAsync(const Client& client, const std::string& container);

    // The bytes written from the buffer's first byte; fewer than its size when the blob ends first.
    static FutureRef<MemRange> GetBlobAsync(const Client& client, const std::string& container, const std::string& blob,
                                            BasicMutableBuffer* buffer, uint64_t offset, Token token);
    static FutureRef<void> PutBlobAsync(const Client& client, const std::string& container, const std::string& blob,
                                        MemRange data, Token token);
    static FutureRef<ObjectInfo> BlobPropertiesAsync(const Client& client, const std::string& container,
                                                     const std::string& blob, Token token);
    static FutureRef<void> DeleteBlobAsync(const Client& client, const std::string& container, const std::string& blob,
                                           Token token);
    // One page of at most 1000 blobs under the prefix, from the context's marker; the context (when given)
    // gets the next marker and whether it is set.
    static FutureRef<std::vector<ObjectInfo>> ListBlobsAsync(const Client& client, const std::string& container,
                                                             const std::string& prefix, ListObjectsContext* context,
                                                             Token token);

    static AzureException MakeException(const Azure::BlobOutcome& outcome);
    // Whole seconds (64-bit) as the object's time in microseconds.
    static ObjectInfo CreateObjectInfo(const std::string& name, int64_t lastModifiedSeconds, int64_t size);

private:
    static std::atomic<AzureLogLevel>& Level()
    {
        static std::atomic<AzureLogLevel> level{AzureLogLevel::Warning};
        return level;
    }
};
