#pragma once
// The values that travel through the object store interfaces (ObjectStore.h, HttpObjectStore.h).
//
//   ObjectInfo                one stored object: key, time of the last write, length
//   ObjectStoreRetryStrategy  the caller's retry choice: one attempt, or retries until the time-out
//   GetObjectOptions          a read's retry choice and remote-cache rule, and two out-flags
//   ListObjectsContext        the caller's position in a paged listing
//   HeadObjectResult, HttpFileSizeResult  what an object URL says about its length
//
// A value-initialised GetObjectOptions asks for one attempt, allows direct access and reports nothing.
// The two out-pointers point into the caller's memory and are written while the caller waits for the
// call; a router below the scheduler replaces null ones with its own before passing them on.
//
// Plain values, copied between actors inside the call messages.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Wall-clock microseconds since the Unix epoch.
using ObjectTime = std::chrono::sys_time<std::chrono::microseconds>;

struct ObjectInfo
{
    std::string key;
    // The time of the last write as the back end reports it (the creation time in the in-memory store).
    ObjectTime lastModified{};
    uint64_t size = 0;

    bool operator==(const ObjectInfo&) const = default;
};

enum class ObjectStoreRetryStrategy : uint8_t
{
    // One attempt: every failure goes to the caller.
    NoRetry = 0,
    // The scheduler repeats failed attempts until its retry time-out (any other non-zero value too).
    RetryUntilTimeout = 1,
};

struct GetObjectOptions
{
    ObjectStoreRetryStrategy retryStrategy = ObjectStoreRetryStrategy::NoRetry;
    // The read must be served by the remote cache: no direct store, no fallback to it.
    bool remoteCacheOnly = false;
    // Out: the remote cache served the read (true) or the direct store did (false); written by a router.
    bool* servedFromCache = nullptr;
    // Out: the answer's cache status was "HIT"; written by the HTTP store.
    bool* cacheHit = nullptr;
};

struct ListObjectsContext
{
    // The last call stopped before the end: call again with the same context.
    bool truncated = false;
    // Where the next call continues; empty for the first call and after the last.
    std::string marker;
};

struct HeadObjectResult
{
    uint64_t contentLength = 0;
    std::optional<std::string> checksum;
};

enum class HttpFileSizeStatus : uint32_t
{
    Ok = 0,
    // A 4xx answer other than 416.
    Unavailable = 1,
    // No HTTP answer for both the HEAD and the range GET.
    TransportError = 2,
    // Answers came, none gave a size.
    Undetermined = 3,
};

struct HttpFileSizeResult
{
    HttpFileSizeStatus status = HttpFileSizeStatus::Ok;
    // Meaningful only with status Ok.
    uint64_t size = 0;
};
