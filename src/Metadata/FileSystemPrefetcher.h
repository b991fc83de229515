#pragma once
// FileSystemPrefetcher: when the metadata cache serves a directory's listing, the uncached listings of up
// to `maxSiblings` sibling directories are handed to the cache's prefetch, without waiting. Siblings are
// named by their link ids (from V11 a link id differs from the file id), read from the parent's forward
// records through the cache's own store. The root has no siblings.
//
// FileSystemPrefetcherConfig: "prefetcher.request.maxDirs" (100), "prefetcher.request.maxNodes" (1000),
// "prefetcher.limits.maxSiblings" (100); Validate throws InvalidConfigException "Invalid configuration."
// for maxDirs 0, maxNodes 0 or maxSiblings above maxDirs.

#include <memory>
#include <vector>

#include "MetaStore/MetaStore/MetaStoreRegistrations.h"
#include "Metadata/FileSystemRequestBuilders.h"

namespace Poco::Util
{
class AbstractConfiguration;
}

struct FileSystemPrefetcherLimits
{
    uint32_t maxSiblings = 100;
};

struct FileSystemPrefetcherConfig
{
    FileSystemRequestLimits requestLimits;
    FileSystemPrefetcherLimits prefetcherLimits;

    static FileSystemPrefetcherConfig LoadFrom(const Poco::Util::AbstractConfiguration& configuration);
    void Validate() const;
};

class FileSystemPrefetcher : public CachePrefetcher
{
public:
    FileSystemPrefetcher(const FileSystemPrefetcherLimits& limits, const std::shared_ptr<const NodeKvHelper>& nodeKv);
    void PostprocessRequest(const KeyRangeQuery& query) override;

private:
    uint32_t m_maxSiblings;
    std::shared_ptr<const NodeKvHelper> m_nodeKv;
};

class FileSystemPrefetchers
{
public:
    static std::vector<std::unique_ptr<CachePrefetcher>>
    GetPrefetchers(const std::shared_ptr<const NodeKvHelper>& nodeKv, const FileSystemPrefetcherLimits& limits);
};
