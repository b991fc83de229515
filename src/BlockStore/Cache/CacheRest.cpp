#include "BlockStore/Cache/CacheRest.h"

#include <Poco/JSON/Object.h>
#include <Poco/String.h>

#include "Actors/ExternCall.h"
#include "BlockStore/Cache/CacheControl.h"
#include "BlockStore/Cache/CacheInfo.h"
#include "BlockStore/Cache/CachePerformance.h"
#include "Common/Exception/CommonExceptions.h"

namespace BlockStore
{

namespace
{
constexpr int INDENT = 4;

template <class Method, class... Args>
auto Call(const std::shared_ptr<ActorRefBase>& actor, Method method, Args&&... args)
{
    return ExternCall(MessagePriority::Normal, actor, method, std::forward<Args>(args)...);
}

void Write(const Poco::JSON::Object& object, std::ostream* out)
{
    object.stringify(*out, INDENT);
}
} // namespace

void CacheRest::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                        std::istream* in, std::ostream* out)
{
    if (path == "info")
        GetInfo(out);
    else if (path == "perf")
        GetPerformance(out);
    else
        DefaultHttpHandler(path, headers, parameters, in, out);
}

void CacheRest::HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                        std::istream* in, std::ostream* out)
{
    if (path == "on")
        TurnOn(parameters);
    else if (path == "off")
        Call(m_dataCache, &CacheControl::DisableCache, CacheControl::FlushPolicy::Flush);
    else if (path == "drop")
        Call(m_dataCache, &CacheControl::DropCache);
    else if (path == "prune")
        Prune(out);
    else if (path == "writeBack")
        SetWriteBack(parameters);
    else if (path == "repinAll")
        Call(m_dataCache, &CacheControl::ScheduleRepinAll);
    else
        DefaultHttpHandler(path, headers, parameters, in, out);
}

void CacheRest::GetInfo(std::ostream* out) const
{
    // Both answers first: the reply is written whole or not at all.
    const CacheInfo info = Call(m_dataCache, &CacheControl::GetCacheInfo);
    const CachePerformance performance = Call(m_dataCache, &CacheControl::GetCachePerformance);
    Poco::JSON::Object json;
    json.set("enabled", info.enabled);
    json.set("backendWritesEnabled", info.backendWritesEnabled);
    json.set("pageSize", info.pageSize);
    json.set("maxPinnableSize", info.maxPinnableSize);
    json.set("maxConfiguredSize", info.maxConfiguredSize);
    json.set("availablePages", info.availablePages);
    json.set("totalPages", info.totalPages);
    json.set("dirtyBytes", performance.dirtyBytes);
    json.set("initializedPages", performance.initializedPages);
    json.set("pinnedPages", performance.pinnedPages);
    // Present only when there is something to tell: damaged or lost pages, a cache below its size.
    if (info.damagedPages != 0)
        json.set("damagedPages", info.damagedPages);
    if (info.damagedDirtyPages != 0)
        json.set("damagedDirtyPages", info.damagedDirtyPages);
    if (info.lostDirtyBlocks != 0)
        json.set("lostDirtyBlocks", info.lostDirtyBlocks);
    if (!info.sizeNote.empty())
        json.set("sizeNote", info.sizeNote);
    Write(json, out);
}

void CacheRest::GetPerformance(std::ostream* out) const
{
    const CachePerformance p = Call(m_dataCache, &CacheControl::GetCachePerformance);
    Poco::JSON::Object json;
    json.set("totalBytesRead", p.read.bytesRead);
    json.set("totalBytesHit", p.read.bytesHit);
    json.set("totalBytesMissed", p.read.bytesMissed);
    json.set("totalReads", p.read.reads);
    json.set("totalHits", p.read.hits);
    json.set("totalMisses", p.read.misses);
    json.set("totalReadTime", p.read.readTime);
    json.set("totalHitTime", p.read.hitTime);
    json.set("totalMissTime", p.read.missTime);
    json.set("outstandingReads", p.read.outstanding);
    json.set("prefetchBytes", p.prefetch.bytesRead);
    json.set("prefetches", p.prefetch.reads);
    json.set("prefetchTime", p.prefetch.readTime);
    json.set("outstandingPrefetches", p.prefetch.outstanding);
    json.set("totalBytesWritten", p.totalBytesWritten);
    json.set("totalBytesWrittenBackend", p.totalBytesWrittenBackend);
    json.set("totalWrites", p.totalWrites);
    json.set("totalBackendWrites", p.totalBackendWrites);
    json.set("failedBackendRequests", p.failedBackendRequests);
    json.set("invalidateRequests", p.invalidateRequests);
    json.set("invalidatedRanges", p.invalidatedRanges);
    json.set("totalWriteTime", p.totalWriteTime);
    json.set("totalBackendWriteTime", p.totalBackendWriteTime);
    json.set("totalPins", p.totalPins);
    json.set("totalUnpins", p.totalUnpins);
    json.set("totalFailedPins", p.totalFailedPins);
    json.set("outstandingWrites", p.outstandingWrites);
    json.set("outstandingStoreReads", p.outstandingStoreReads);
    json.set("outstandingStoreWrites", p.outstandingStoreWrites);
    json.set("outstandingBackendWrites", p.outstandingBackendWrites);
    json.set("backendWritesLimit", p.backendWritesLimit);
    json.set("maxBackendRequests", p.backendWritesLimit);
    json.set("outstandingInvalidations", p.outstandingInvalidations);
    json.set("persistedInvalidations", p.persistedInvalidations);
    json.set("dirtyBytes", p.dirtyBytes);
    json.set("cachedBytes", p.cachedBytes);
    json.set("usedPages", p.usedPages);
    json.set("pinnedPages", p.pinnedPages);
    Write(json, out);
}

void CacheRest::TurnOn(const HttpParameters& parameters) const
{
    for (const auto& [name, value] : parameters)
        if (Poco::icompare(name, std::string("size")) == 0)
            VELOR_THROW(InvalidArgumentException("The 'size' parameter is deprecated. Use the 'config' API."));
    Call(m_dataCache, &CacheControl::EnableCache, CacheResetPolicy::ResetCache);
}

void CacheRest::Prune(std::ostream* out) const
{
    const PruneResult result = Call(m_dataCache, &CacheControl::PruneCache);
    Poco::JSON::Object json;
    json.set("pagesReclaimed", result.pagesReclaimed);
    json.set("bytesReclaimed", result.pageSize * result.pagesReclaimed);
    json.set("newTotalPages", result.newTotalPages);
    json.set("newSizeBytes", result.pageSize * result.newTotalPages);
    Write(json, out);
}

void CacheRest::SetWriteBack(const HttpParameters& parameters) const
{
    // Only the first parameter is read.
    if (parameters.empty() || parameters.front().first != "state")
        VELOR_THROW(InvalidArgumentException("'state' parameter is required"));
    const std::string& state = parameters.front().second;
    if (state == "enabled")
        Call(m_dataCache, &CacheControl::EnableBackendWrites);
    else if (state == "disabled")
        Call(m_dataCache, &CacheControl::DisableBackendWrites);
    else
        VELOR_THROW(InvalidArgumentException("'state' should be parameter is required"));
}

} // namespace BlockStore
