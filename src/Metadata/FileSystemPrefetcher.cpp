#include "Metadata/FileSystemPrefetcher.h"

#include <Poco/Util/AbstractConfiguration.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "KeyStore/Common/KeyRangeQuery.h"

FileSystemPrefetcherConfig FileSystemPrefetcherConfig::LoadFrom(const Poco::Util::AbstractConfiguration& configuration)
{
    FileSystemPrefetcherConfig config;
    config.requestLimits.maxDirs = configuration.getUInt("prefetcher.request.maxDirs", 100);
    config.requestLimits.maxNodes = configuration.getUInt("prefetcher.request.maxNodes", 1000);
    config.prefetcherLimits.maxSiblings = configuration.getUInt("prefetcher.limits.maxSiblings", 100);
    return config;
}

void FileSystemPrefetcherConfig::Validate() const
{
    if (requestLimits.maxDirs == 0 || requestLimits.maxNodes == 0 ||
        prefetcherLimits.maxSiblings > requestLimits.maxDirs)
        VELOR_THROW(InvalidConfigException("Invalid configuration."));
}

FileSystemPrefetcher::FileSystemPrefetcher(const FileSystemPrefetcherLimits& limits,
                                           const std::shared_ptr<const NodeKvHelper>& nodeKv)
    : m_maxSiblings(limits.maxSiblings), m_nodeKv(nodeKv)
{
}

void FileSystemPrefetcher::PostprocessRequest(const KeyRangeQuery& query)
{
    CachePrefetcherContext* context = GetContext();
    if (m_maxSiblings == 0 || !context || !NodeKvHelper::FwdBase::CheckKey(query.range.Begin()))
        return;
    // A range start key ends in a bound marker where a whole key holds the name HMAC: only the parent is read.
    const LinkId dir = LinkId::FromTupleElement(query.range.Begin().Get(1));
    if (FsUtils::IsRootId(dir.ToFileId()))
        return;
    auto bwd =
        context->GetIterator(KeyRangeQuery(NodeKvHelper::BwdBase::MakeKeyRange(dir), query.snapshot, QueryLimit()));
    bwd->MoveFirst();
    if (!bwd->IsValid())
        return;
    const LinkId parent = NodeKvHelper::BwdBase::ParseParentLinkId(bwd->GetKey());
    auto fwd =
        context->GetIterator(KeyRangeQuery(NodeKvHelper::FwdBase::MakeKeyRange(parent), query.snapshot, QueryLimit()));
    std::vector<TupleRange> ranges;
    for (fwd->MoveFirst(); fwd->IsValid() && ranges.size() < m_maxSiblings; fwd->MoveNext())
    {
        const ConstTuple value = fwd->GetValue();
        if (NodeKvHelper::FwdBase::ParseType(value) != FsEntry::Dir)
            continue;
        // A directory's listing is keyed by its link id.
        const LinkId sibling = m_nodeKv->Fwd().ParseLinkId(value);
        if (sibling == dir)
            continue;
        TupleRange range = TupleRange::MakeEntireRange(NodeKvHelper::FwdBase::MakeKey(sibling));
        if (!context->IsRangeCached(range, query.snapshot))
            ranges.push_back(std::move(range));
    }
    if (!ranges.empty())
        context->Prefetch(std::move(ranges), query.snapshot, PrefetchContext());
}

std::vector<std::unique_ptr<CachePrefetcher>>
FileSystemPrefetchers::GetPrefetchers(const std::shared_ptr<const NodeKvHelper>& nodeKv,
                                      const FileSystemPrefetcherLimits& limits)
{
    std::vector<std::unique_ptr<CachePrefetcher>> prefetchers;
    prefetchers.push_back(std::make_unique<FileSystemPrefetcher>(limits, nodeKv));
    return prefetchers;
}
