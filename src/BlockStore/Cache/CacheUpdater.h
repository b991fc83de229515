#pragma once
// BlockStore::CacheUpdater: the write-back scheduler of one cache engine, with its object flush manager.
//
//   ScheduleUpdates(false)  one delayed pass ("ScheduleUploadInterval") unless one is scheduled or running
//   ScheduleUpdates(true)   one pass without delay unless one is pending
//   pass (one at a time):   pages from the flush requests first (oldest request first, each file by
//                           modification time), then every page due ("UploadDelay"), oldest first; at most
//                           maxRequests puts in flight; a new one issued as soon as one ends well
//   completion:             one file's write-backs complete strictly in issue order; a failure rewinds
//                           the walks and marks later in-flight write-backs of the file failed, which then
//                           apply nothing and stay dirty
//   FlushAll                a forced pass over every page dirtied before the call; IoException "Cache
//                           failed to flush." (with "dirtyBytes=") when dirty data of before the call is left,
//                           also when write-back is disabled
//   Flush(file)             ends once the file's pages dirtied before the call are written back
//
//   SetRequestsLimit(limit) -> maxRequests:  0 -> 0, 1 -> 10, 64 -> 640, 65 -> 640, 700 -> 700
//
// A page whose cached data fails its check is skipped, once per pass, and stays dirty. Disable is an
// awaited call (it waits for the running pass); the owner disables the scheduler before it lets it go,
// and the destructor never suspends. Held by shared ownership (passes hold it); data cache actor only.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Actors/FutureMessage.h"
#include "Actors/Mutex.h"
#include "Actors/NotificationEvent.h"
#include "BlockStore/Cache/BackendUpdateRequest.h"
#include "BlockStore/Cache/CacheServices.h"
#include "BlockStore/Cache/DirtyPageIterator.h"

namespace BlockStore
{

class CacheBase;

class ObjectFlushManager : public BackendUpdateListener, public DirtyPageIterator
{
public:
    explicit ObjectFlushManager(CacheBase* cache) : m_cache(cache) {}

    // Waits until the file's pages dirtied up to `bound` (a modification time) are written back.
    // IoException "Object flushing is disabled" / "Object flushing was interrupted" with the file id.
    void AwaitFlush(const FileId& file, const Marker& marker, uint64_t bound);
    void Enable();
    // Wakes every waiter into IoException "Object flushing was interrupted: " + `reason`.
    void Disable(const std::string& reason);
    bool IsEnabled() const { return m_enabled; }
    // A page of the file dirtied up to a waiter's bound can never be written back: the waiters of the
    // file end with IoException `reason`.
    void Fail(const FileId& file, const std::string& reason);

    void OnUpdateRequestCompleted(const FileId& file) override;
    void Rewind() override;
    FlushingPage GetNext() override;

    size_t GetRequestCount() const { return m_requests.size(); }

private:
    struct FlushRequest
    {
        FlushRequest(CacheBase* cache, const FileId& file, const Marker& marker, uint64_t bound);
        FileId file;
        uint64_t bound;
        ObjectPageIterator iterator;
        NotificationEvent done;
        int32_t pendingUpdates = 0;
        // Set when the flush cannot succeed; shared with the waiters, which outlive the request.
        std::shared_ptr<std::string> failure = std::make_shared<std::string>();
    };
    // No write-back issued through it is pending and no page of the file dirtied up to its bound is left.
    bool Finished(const FlushRequest& request) const;
    void End(std::list<std::unique_ptr<FlushRequest>>::iterator request);

    CacheBase* m_cache;
    std::list<std::unique_ptr<FlushRequest>> m_requests;
    bool m_enabled = false;
    std::string m_interruption;
};

class CacheUpdater : public CacheUpdaterBase, public std::enable_shared_from_this<CacheUpdater>
{
public:
    static constexpr uint32_t DEFAULT_MAX_REQUESTS = 32;

    explicit CacheUpdater(CacheBase* cache);
    ~CacheUpdater() override;

    void Enable(const CacheSettings& settings) override;
    void Disable() override;
    bool IsEnabled() const override { return m_enabled; }
    void ScheduleUpdates(bool immediate) override;
    void ProcessUpdates() override;
    void SetRequestsLimit(uint32_t limit) override;
    uint32_t GetRequestsLimit() const override { return m_maxRequests; }
    uint64_t GetRunningRequests() const override { return m_inFlight.size(); }
    void FlushAll() override;
    void Flush(const FileId& file) override;

    static uint32_t RequestsFor(uint32_t putLimit);
    ObjectFlushManager& GetObjectFlushManager() { return m_objectFlushManager; }

private:
    struct InFlight
    {
        std::shared_ptr<FutureMessage> future;
        BackendUpdateRequest* request;
    };
    enum PassResult
    {
        Clean = 0,
        Bounded = 1,
        DirtyLeft = 2,
    };

    void ProcessUpdatesImpl(bool force, std::optional<uint64_t> bound);
    PassResult DoUpdates(std::optional<uint64_t> bound);
    PassResult SendRequests(std::optional<uint64_t> bound);
    PassResult DoSendRequests(std::optional<uint64_t> bound);
    void DrainInFlight();
    bool IssueBackendRequests(std::optional<uint64_t> bound);
    void CompleteRequests(std::list<std::unique_ptr<BackendUpdateRequest>>::iterator start);
    void RewindAll();
    // "Cache failed to flush." with what stopped the pass, and the dirty bytes left as detail.
    [[noreturn]] void ThrowFlushFailure() const;

    CacheBase* m_cache;
    bool m_enabled = false;
    int32_t m_scheduledPasses = 0;
    bool m_immediatePassScheduled = false;
    std::chrono::milliseconds m_rescheduleDelay{0};
    Mutex m_passMutex;
    uint32_t m_maxRequests = DEFAULT_MAX_REQUESTS;
    ChronologicalPageIterator m_chronologicalIterator;
    ObjectFlushManager m_objectFlushManager;
    CompositeDirtyPageIterator m_iterators;
    std::list<InFlight> m_inFlight;
    std::list<std::unique_ptr<BackendUpdateRequest>> m_requests;
    // Pages that gave no write-back in the running pass: not asked for again before the next one.
    std::set<uint64_t> m_skipped;
    // Why the running pass left dirty data: the last failed put below or a page that cannot be written.
    std::string m_passFailure;
};

} // namespace BlockStore
