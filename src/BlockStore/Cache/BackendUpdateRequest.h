#pragma once
// BlockStore::BackendUpdateRequest: the write-back of one dirty page to the stage below, made by the
// write-back scheduler for a page its walks chose.
//
//   IssueRequest: backend lock of the block ─> page unchanged? ─> loaded ─> unchanged still?
//                 ─> checked (tag and metadata operation) ─> operation taken out, put sent,
//                 page Flushing                                       (no future: nothing to send)
//   CompleteBackend(put): Succeeded, Failed or FailedByOtherOperation (DependentOperationException)
//   Complete: only for a put of its own that succeeded (not one marked failed by an earlier write-back
//             of the file): global metadata updated, then in one transaction the page's version and,
//             unless it was rewritten (FlushingModified) or dropped (FlushingDiscarded) meanwhile, its
//             clean mark and eviction unlock (a pinned page stays locked)
//
// A page changed since it was chosen sends nothing. A page whose data fails its checksum, or that carries
// no metadata operation, holds local changes found nowhere else: it stays dirty, is not sent, and an error
// line names it (never dropped for an older block below). A request marked failed by a previous one
// applies nothing: its page stays dirty and is sent again after the earlier page, so operations reach
// the file's metadata in write order. Whatever happens, the page's write-back state reads NotFlushing
// after Complete and after destruction; the destructor tells the listener. Data cache actor only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Actors/FutureMessage.h"
#include "BlockStore/Cache/DirtyPageIterator.h"
#include "BlockStore/Common/PutRequest.h"
#include "Metadata/FileMetadataOperation.h"

namespace BlockStore
{

class CacheBase;

// Told when a write-back issued for one of its pages ends.
class BackendUpdateListener
{
public:
    virtual ~BackendUpdateListener() = default;
    virtual void OnUpdateRequestCompleted(const FileId& file) = 0;
};

enum class BackendUpdateResult
{
    Succeeded = 0,
    Failed = 1,
    FailedByOtherOperation = 2,
};

class BackendUpdateRequest
{
public:
    BackendUpdateRequest(CacheBase* cache, const FlushingPage& page);
    ~BackendUpdateRequest();
    BackendUpdateRequest(const BackendUpdateRequest&) = delete;
    BackendUpdateRequest& operator=(const BackendUpdateRequest&) = delete;

    // The put's future, or null when there is nothing to send. Suspends for the lock and the load.
    std::shared_ptr<FutureMessage> IssueRequest();
    void CompleteBackend(const std::shared_ptr<FutureMessage>& completedPut);
    void OnPreviousFailed(const BackendUpdateRequest& previous);
    void Complete();

    // Empty until the put completed; then the outcome to report.
    std::optional<BackendUpdateResult> GetReportedResult() const;
    static std::optional<BackendUpdateResult> Report(std::optional<BackendUpdateResult> result, bool failedByPrevious);
    const FileId& GetObjectId() const { return m_page.page.objectId.fileId; }
    const PageDescriptor& GetPage() const { return m_page.page; }
    uint64_t GetPreparedModTime() const { return m_preparedModTime; }
    uint64_t GetBytes() const { return m_bytes; }
    bool IsFailedByPrevious() const { return m_failedByPrevious; }
    // Why the page could not be written back at all (its data failed its check); empty otherwise.
    const std::string& GetDamage() const { return m_damage; }
    // What the failed put below reported; empty unless it failed.
    const std::string& GetFailure() const { return m_failure; }

private:
    bool AwaitPreparePut();
    bool PageHasChanged() const;
    Block AwaitLoadPageData();
    std::shared_ptr<FutureMessage> IssuePut();
    void ResetFlushingState();

    CacheBase* m_cache;
    FlushingPage m_page;
    std::unique_ptr<PutRequest> m_putRequest;
    std::optional<BackendUpdateResult> m_result;
    bool m_failedByPrevious = false;
    uint64_t m_bytes = 0;
    FileMetadataOperation m_operation;
    uint64_t m_preparedModTime = 0;
    std::string m_damage;
    std::string m_failure;
    std::chrono::steady_clock::time_point m_startTime;
};

} // namespace BlockStore
