#include "BlockStore/MemCache/MemCacheRest.h"

#include "Actors/ExternCall.h"
#include "BlockStore/Common/FlatJsonWriter.h"
#include "BlockStore/MemCache/MemCacheControl.h"

namespace BlockStore
{

void MemCacheRest::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                           std::istream* in, std::ostream* out)
{
    if (path != "perf")
        DefaultHttpHandler(path, headers, parameters, in, out);
    GetPerformance(out);
}

void MemCacheRest::GetPerformance(std::ostream* out) const
{
    const MemCachePerformance p =
        ExternCall(MessagePriority::Critical, m_fileStore, &MemCacheControl::GetMemCachePerformance);
    FlatJsonWriter json;
    json.Set("hitBlocks", uint64_t(p.hitBlocks));
    json.Set("hitBytes", uint64_t(p.hitBytes));
    json.Set("missBlocks", uint64_t(p.missBlocks));
    json.Set("missAfterLock", uint64_t(p.missAfterLock));
    json.Set("prefMissAfterLock", uint64_t(p.prefMissAfterLock));
    json.Set("hitAfterLock", uint64_t(p.hitAfterLock));
    json.Set("prefHitAfterLock", uint64_t(p.prefHitAfterLock));
    json.Set("missBytes", uint64_t(p.missBytes));
    json.Set("memCachePuts", uint64_t(p.memCachePuts));
    json.Set("prefetchBlocks", uint64_t(p.prefetchBlocks));
    json.Set("prefetchBytes", uint64_t(p.prefetchBytes));
    json.Set("outstandingPrefetches", uint64_t(p.outstandingPrefetches));
    json.Set("outstandingPrefetchesFO", uint64_t(p.outstandingPrefetchesFO));
    json.Write(*out);
}

} // namespace BlockStore
