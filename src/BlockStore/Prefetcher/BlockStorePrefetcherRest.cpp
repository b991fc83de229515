#include "BlockStore/Prefetcher/BlockStorePrefetcherRest.h"

#include "Actors/ExternCall.h"
#include "BlockStore/Common/FlatJsonWriter.h"
#include "BlockStore/Prefetcher/PrefetcherControl.h"

namespace BlockStore
{

void BlockStorePrefetcherRest::HttpGet(const std::string& path, const HttpHeaders& headers,
                                       const HttpParameters& parameters, std::istream* in, std::ostream* out)
{
    FlatJsonWriter json;
    if (path == "info")
    {
        json.Set("enabled", ExternCall(MessagePriority::Critical, m_fileStore, &PrefetcherControl::GetInfo).enabled);
    }
    else if (path == "perf")
    {
        const PrefetcherPerformance p =
            ExternCall(MessagePriority::Critical, m_fileStore, &PrefetcherControl::GetPrefetcherPerformance);
        json.Set("activeProductivePrefetches", uint64_t(p.activeProductivePrefetches));
        json.Set("activeProductiveBytes", uint64_t(p.activeProductiveBytes));
        json.Set("activeTotalBytes", uint64_t(p.activeTotalBytes));
        json.Set("activeTotalPrefetches", uint64_t(p.activeTotalPrefetches));
        json.Set("totalProductivePrefetches", uint64_t(p.totalProductivePrefetches));
        json.Set("totalProductiveBytes", uint64_t(p.totalProductiveBytes));
        json.Set("totalUnproductivePrefetches", uint64_t(p.totalUnproductivePrefetches));
        json.Set("totalUnproductiveBytes", uint64_t(p.totalUnproductiveBytes));
        json.Set("totalPrefetchBytes", uint64_t(p.totalPrefetchBytes));
        json.Set("totalPrefetches", uint64_t(p.totalPrefetches));
        json.Set("totalCacheMissBytes", uint64_t(p.totalCacheMissBytes));
        json.Set("prefetchStreams", uint64_t(p.streams));
        json.Set("streams", uint64_t(p.streams));
        json.Set("outstandingIos", uint64_t(p.outstandingIos));
        json.Set("outstandingMemPrefetches", uint64_t(p.outstandingMemPrefetches));
        json.Set("outstandingOverlapPrefetches", uint64_t(p.outstandingOverlapPrefetches));
        json.Set("outstandingPrefetches", uint64_t(p.outstandingPrefetches));
        json.Set("totalReads", uint64_t(p.totalReads));
        json.Set("totalPrefetchIos", uint64_t(p.totalPrefetchIos));
        json.Set("directoryHits", uint64_t(p.directoryHits));
        json.Set("objectHits", uint64_t(p.objectHits));
        json.Set("hits", uint64_t(p.hits));
        json.Set("prefetchers", uint64_t(p.prefetchers));
        json.Set("maxIos", uint64_t(p.maxIos));
    }
    else
    {
        DefaultHttpHandler(path, headers, parameters, in, out);
    }
    json.Write(*out);
}

void BlockStorePrefetcherRest::HttpPut(const std::string& path, const HttpHeaders& headers,
                                       const HttpParameters& parameters, std::istream* in, std::ostream* out)
{
    if (path == "on")
        ExternCall(MessagePriority::Critical, m_fileStore, &PrefetcherControl::SetEnabled, true);
    else if (path == "off")
        ExternCall(MessagePriority::Critical, m_fileStore, &PrefetcherControl::SetEnabled, false);
    else
        DefaultHttpHandler(path, headers, parameters, in, out);
}

} // namespace BlockStore
