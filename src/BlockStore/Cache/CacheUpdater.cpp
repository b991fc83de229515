#include "BlockStore/Cache/CacheUpdater.h"

#include <algorithm>

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheBase.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheSettings.h"
#include "BlockStore/Cache/DeferredUpdateHelper.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"

namespace BlockStore
{

namespace
{
const Logger& FlushLogger()
{
    static const Logger logger("DataCache.ObjectFlush");
    return logger;
}

constexpr uint64_t NANOS_PER_MILLI = 1000000;
} // namespace

// ObjectFlushManager

ObjectFlushManager::FlushRequest::FlushRequest(CacheBase* cache, const FileId& file, const Marker& marker,
                                               uint64_t bound)
    : file(file), bound(bound), iterator(cache, file, Marker{marker.modTime, marker.pageId + 1}, bound + 1), done(false)
{
}

void ObjectFlushManager::AwaitFlush(const FileId& file, const Marker& marker, uint64_t bound)
{
    if (!m_enabled)
        VELOR_THROW(IoException("Object flushing is disabled"), file);
    auto request = std::find_if(m_requests.begin(), m_requests.end(),
                                [&](const auto& candidate) { return candidate->file == file; });
    if (request != m_requests.end() && (*request)->bound < bound)
    {
        // A waiter of a later call also waits for the pages dirtied since the earlier call.
        (*request)->bound = bound;
        (*request)->iterator = ObjectPageIterator(m_cache, file, {}, bound + 1);
    }
    if (request == m_requests.end())
        request = m_requests.insert(m_requests.end(), std::make_unique<FlushRequest>(m_cache, file, marker, bound));
    if (Finished(**request))
    {
        End(request);
        return;
    }
    std::shared_ptr<FutureMessage> done = (*request)->done.Subscribe();
    const std::shared_ptr<std::string> failure = (*request)->failure;
    CurrentActor()->Await(done);
    if (!failure->empty())
        VELOR_THROW(IoException("The file cannot be flushed: " + *failure), file);
    if (!m_enabled)
        VELOR_THROW(IoException("Object flushing was interrupted: " + m_interruption), file);
}

void ObjectFlushManager::Fail(const FileId& file, const std::string& reason)
{
    auto request = std::find_if(m_requests.begin(), m_requests.end(),
                                [&](const auto& candidate) { return candidate->file == file; });
    if (request == m_requests.end())
        return;
    *(*request)->failure = reason;
    End(request);
}

bool ObjectFlushManager::Finished(const FlushRequest& request) const
{
    if (request.pendingUpdates > 0)
        return false;
    bool dirty = false;
    m_cache->GetMapper().TraverseDirtyPagesByObject(
        [&](PageDescriptor)
        {
            dirty = true;
            return false;
        },
        request.file, 0, 0, request.bound + 1);
    return !dirty;
}

void ObjectFlushManager::End(std::list<std::unique_ptr<FlushRequest>>::iterator request)
{
    // Taken out first, so that a waiter woken now never finds an ended request.
    std::unique_ptr<FlushRequest> ended = std::move(*request);
    m_requests.erase(request);
    ended->done.Signal();
}

FlushingPage ObjectFlushManager::GetNext()
{
    if (!m_enabled)
        return {};
    for (auto request = m_requests.begin(); request != m_requests.end();)
    {
        FlushingPage page = (*request)->iterator.GetNext();
        if (!page.IsNone())
        {
            page.listener = this;
            ++(*request)->pendingUpdates;
            return page;
        }
        if (Finished(**request))
        {
            auto ended = request++;
            End(ended);
            continue;
        }
        ++request;
    }
    return {};
}

void ObjectFlushManager::OnUpdateRequestCompleted(const FileId& file)
{
    auto request = std::find_if(m_requests.begin(), m_requests.end(),
                                [&](const auto& candidate) { return candidate->file == file; });
    if (request == m_requests.end())
        return;
    if ((*request)->pendingUpdates > 0)
        --(*request)->pendingUpdates;
    if (m_enabled && Finished(**request))
        End(request);
}

void ObjectFlushManager::Rewind()
{
    for (auto& request : m_requests)
        request->iterator.Rewind();
}

void ObjectFlushManager::Enable()
{
    m_enabled = true;
    LOG_DEBUG(FlushLogger(), "Object flushing enabled.");
}

void ObjectFlushManager::Disable(const std::string& reason)
{
    m_enabled = false;
    m_interruption = reason;
    LOG_DEBUG(FlushLogger(), "Interrupting ", m_requests.size(), " object flush calls...");
    // Every waiter is woken into "interrupted"; no later call joins an ended request.
    while (!m_requests.empty())
        End(m_requests.begin());
}

// CacheUpdater

CacheUpdater::CacheUpdater(CacheBase* cache)
    : m_cache(cache), m_passMutex(CurrentActor()), m_chronologicalIterator(cache), m_objectFlushManager(cache),
      m_iterators({&m_objectFlushManager, &m_chronologicalIterator})
{
}

CacheUpdater::~CacheUpdater()
{
    // Disable is awaited by the owner before it lets the scheduler go; a destructor must not suspend.
    if (m_enabled)
        LOG_ERROR(m_cache->GetLogger(), "The cache write-back scheduler was destroyed while enabled");
    m_enabled = false;
}

uint32_t CacheUpdater::RequestsFor(uint32_t putLimit)
{
    if (putLimit > 640)
        return putLimit;
    return std::min<uint32_t>(10 * putLimit, 640);
}

void CacheUpdater::Enable(const CacheSettings& settings)
{
    if (m_enabled)
        return;
    m_chronologicalIterator.SetUpdateDelay(settings.uploadDelay * NANOS_PER_MILLI);
    m_rescheduleDelay = std::chrono::milliseconds(settings.scheduleUploadInterval);
    LOG_INFO(m_cache->GetLogger(), "Enabling cache backend writes. updateDelay=", settings.uploadDelay,
             "ms, rescheduleDelay = ", settings.scheduleUploadInterval, "ms");
    m_enabled = true;
    if (m_maxRequests != 0)
        m_objectFlushManager.Enable();
    m_iterators.Rewind();
    ScheduleUpdates(false);
}

void CacheUpdater::Disable()
{
    if (!m_enabled)
        return;
    m_objectFlushManager.Disable("write-back was disabled");
    m_enabled = false;
    LOG_INFO(m_cache->GetLogger(), "Disabling cache backend writes. Waiting for ", m_inFlight.size(),
             " active writes...");
    // Waits for a running pass to end.
    m_passMutex.AwaitLock();
    m_passMutex.Unlock();
}

void CacheUpdater::ScheduleUpdates(bool immediate)
{
    if (!m_enabled)
        return;
    if (immediate)
    {
        if (m_immediatePassScheduled)
            return;
        m_immediatePassScheduled = true;
    }
    else if (m_scheduledPasses > 0)
    {
        return;
    }
    DeferredUpdateHelper* helper = m_cache->GetUpdateHelper();
    if (!helper)
    {
        if (immediate)
            m_immediatePassScheduled = false;
        return;
    }
    ++m_scheduledPasses;
    helper->ScheduleDeferredUpdates(immediate ? std::chrono::milliseconds(0) : m_rescheduleDelay, shared_from_this());
}

void CacheUpdater::ProcessUpdates()
{
    ProcessUpdatesImpl(false, std::nullopt);
}

void CacheUpdater::FlushAll()
{
    const uint64_t bound = m_cache->GetMapper().NextModTime();
    if (!m_enabled)
    {
        // Nothing can be written: dirty data of before the call is a failed flush, not a flushed cache.
        bool dirty = false;
        m_cache->GetMapper().TraverseDirtyPagesByTime(
            [&](PageDescriptor)
            {
                dirty = true;
                return false;
            },
            0, 0, bound);
        if (dirty)
            VELOR_THROW(IoException("Cache failed to flush: write-back is disabled."),
                        "dirtyBytes=" + std::to_string(m_cache->GetMapper().GetDirtyBytes()));
        return;
    }
    ++m_scheduledPasses;
    ProcessUpdatesImpl(true, bound);
}

void CacheUpdater::ProcessUpdatesImpl(bool force, std::optional<uint64_t> bound)
{
    DEBUG_POINT(DebugPointNames::CacheCacheUpdaterBeginProcessUpdates);
    if (!m_enabled)
    {
        --m_scheduledPasses;
        m_immediatePassScheduled = false;
        return;
    }
    // Held by the pass: a scheduler let go meanwhile stays alive until the pass ends.
    std::shared_ptr<CacheUpdater> self = shared_from_this();
    MutexGuard pass(m_passMutex);
    m_chronologicalIterator.SetWriteBackStrategy({force});
    m_skipped.clear();
    m_passFailure.clear();
    const PassResult result = DoUpdates(bound);
    --m_scheduledPasses;
    m_immediatePassScheduled = false;
    if (result != Clean)
        ScheduleUpdates(false);
    if (force && result == DirtyLeft)
        ThrowFlushFailure();
}

void CacheUpdater::ThrowFlushFailure() const
{
    std::string reason = m_passFailure;
    if (reason.empty() && m_maxRequests == 0)
        reason = "write-back is paused because the object store cannot be reached";
    const std::string dirty = "dirtyBytes=" + std::to_string(m_cache->GetMapper().GetDirtyBytes());
    if (reason.empty())
        VELOR_THROW(IoException("Cache failed to flush."), dirty);
    VELOR_THROW(IoException("Cache failed to flush: " + reason + "."), dirty);
}

CacheUpdater::PassResult CacheUpdater::DoUpdates(std::optional<uint64_t> bound)
{
    try
    {
        return SendRequests(bound);
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_cache->GetLogger(),
                  GetExceptionMessage(std::current_exception(),
                                      "Unhandled exception while processing a put: ", ExceptionDetails::Short));
        m_passFailure = std::string("the write-back stopped: ") + GetExceptionInnerWhat(e);
        return DirtyLeft;
    }
}

void CacheUpdater::RewindAll()
{
    m_iterators.Rewind();
    m_skipped.clear();
}

void CacheUpdater::DrainInFlight()
{
    FutureList futures;
    for (const InFlight& entry : m_inFlight)
        futures.push_back(entry.future);
    CurrentActor()->AwaitAll(futures.begin(), futures.end());
    m_inFlight.clear();
    m_requests.clear();
}

CacheUpdater::PassResult CacheUpdater::SendRequests(std::optional<uint64_t> bound)
{
    try
    {
        return DoSendRequests(bound);
    }
    catch (...)
    {
        // A failure leaves no put in flight behind: the stage below works on the requests' blocks.
        DrainInFlight();
        throw;
    }
}

CacheUpdater::PassResult CacheUpdater::DoSendRequests(std::optional<uint64_t> bound)
{
    bool more = IssueBackendRequests(bound);
    while (!m_inFlight.empty())
    {
        FutureList futures;
        futures.reserve(m_inFlight.size());
        for (const InFlight& entry : m_inFlight)
            futures.push_back(entry.future);
        std::shared_ptr<FutureMessage> completed = CurrentActor()->AwaitAny(futures.begin(), futures.end());
        auto entry = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                  [&](const InFlight& candidate) { return candidate.future == completed; });
        BackendUpdateRequest* request = entry->request;
        m_inFlight.erase(entry);
        auto position = std::find_if(m_requests.begin(), m_requests.end(),
                                     [&](const auto& candidate) { return candidate.get() == request; });
        request->CompleteBackend(completed);
        const bool good = request->GetReportedResult() == BackendUpdateResult::Succeeded;
        if (!good)
        {
            if (!request->GetFailure().empty())
                m_passFailure = "the write-back of block " + std::to_string(request->GetPage().blockId) + " of file " +
                                ToString(request->GetObjectId()) + " failed below: " + request->GetFailure();
            RewindAll();
            for (auto later = std::next(position); later != m_requests.end(); ++later)
                (*later)->OnPreviousFailed(*request);
            more = false;
        }
        const bool first =
            std::none_of(m_requests.begin(), position,
                         [&](const auto& earlier) { return earlier->GetObjectId() == request->GetObjectId(); });
        if (first)
            CompleteRequests(position);
        if (good && IssueBackendRequests(bound))
            more = true;
    }
    if (more)
        return Bounded;
    return m_cache->GetMapper().GetDirtyBytes() > 0 ? DirtyLeft : Clean;
}

bool CacheUpdater::IssueBackendRequests(std::optional<uint64_t> bound)
{
    if (m_inFlight.size() >= m_maxRequests)
        return false;
    while (m_enabled)
    {
        FlushingPage page = m_iterators.GetNext();
        if (page.IsNone() || m_skipped.count(page.page.pageId))
            return false;
        if (bound && page.page.modTime > *bound)
        {
            // Not issued: a flush request that counted it hears of its end at once.
            if (page.listener)
                page.listener->OnUpdateRequestCompleted(page.page.objectId.fileId);
            return true;
        }
        auto request = std::make_unique<BackendUpdateRequest>(m_cache, page);
        std::shared_ptr<FutureMessage> future = request->IssueRequest();
        if (!future)
        {
            m_skipped.insert(page.page.pageId);
            // A flush of the file would wait for this page for ever.
            if (!request->GetDamage().empty())
            {
                m_passFailure = request->GetDamage();
                m_objectFlushManager.Fail(page.page.objectId.fileId, request->GetDamage());
            }
            continue;
        }
        m_inFlight.push_back(InFlight{future, request.get()});
        m_requests.push_back(std::move(request));
        if (m_inFlight.size() >= m_maxRequests)
            return false;
    }
    return false;
}

void CacheUpdater::CompleteRequests(std::list<std::unique_ptr<BackendUpdateRequest>>::iterator start)
{
    const FileId file = (*start)->GetObjectId();
    for (auto it = start; it != m_requests.end();)
    {
        BackendUpdateRequest& request = **it;
        if (request.GetObjectId() != file)
        {
            ++it;
            continue;
        }
        const std::optional<BackendUpdateResult> result = request.GetReportedResult();
        if (!result)
            break;
        if (*result == BackendUpdateResult::Failed)
            m_cache->IncBackendWritesFailed();
        else if (*result == BackendUpdateResult::Succeeded)
            m_cache->AddTotalWrittenBytes(request.GetBytes());
        std::unique_ptr<BackendUpdateRequest> done = std::move(*it);
        it = m_requests.erase(it);
        done->Complete();
    }
}

void CacheUpdater::Flush(const FileId& file)
{
    const uint64_t bound = m_cache->GetMapper().NextModTime();
    ScheduleUpdates(true);
    DirtyPageIterator::Marker marker;
    for (const auto& request : m_requests)
        if (request->GetObjectId() == file && request->GetPreparedModTime() > marker.modTime)
            marker = {request->GetPreparedModTime(), request->GetPage().pageId};
    m_objectFlushManager.AwaitFlush(file, marker, bound);
}

void CacheUpdater::SetRequestsLimit(uint32_t limit)
{
    const uint32_t n = RequestsFor(limit);
    if (n == m_maxRequests)
        return;
    if (m_maxRequests == 0)
    {
        LOG_INFO(m_cache->GetLogger(), "Cache updates resumed.");
        if (m_enabled)
            m_objectFlushManager.Enable();
    }
    else if (n == 0)
    {
        m_objectFlushManager.Disable("write-back is paused because the object store cannot be reached");
        LOG_INFO(m_cache->GetLogger(), "Cache updates paused.");
    }
    m_maxRequests = n;
    LOG_DEBUG(m_cache->GetLogger(), "Max update requests = ", n);
}

} // namespace BlockStore
