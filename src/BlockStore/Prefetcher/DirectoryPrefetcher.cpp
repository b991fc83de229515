#include "BlockStore/Prefetcher/DirectoryPrefetcher.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Common/Profile/ProfileScope.h"
#include "Common/Time/TimeUnits.h"

namespace BlockStore
{

std::shared_ptr<DirectoryPrefetcher> DirectoryPrefetcher::Create(const ExtendedObjectId& directoryId,
                                                                 const PrefetcherConfig& config,
                                                                 const FileIdList& files, PrefetchClock clock)
{
    return std::make_shared<DirectoryPrefetcher>(directoryId, config, files, std::move(clock));
}

DirectoryPrefetcher::DirectoryPrefetcher(const ExtendedObjectId& directoryId, const PrefetcherConfig& config,
                                         const FileIdList& files, PrefetchClock clock)
    : Logger("DirectoryPrefetcher"), m_directoryId(directoryId), m_config(config),
      m_filesToPrefetch(files.begin(), files.end()), m_maxBlocksPerFile(config.BlocksOf(config.directoryFileBytes)),
      m_clock(std::move(clock))
{
    std::ostringstream name;
    name << "DirectoryPrefetcher(" << m_directoryId << ")";
    m_name = name.str();
    m_createdAt = Now();
}

int64_t DirectoryPrefetcher::Now() const
{
    return m_clock ? m_clock() : Time::Nanos::Monotonic();
}

DirectoryPrefetcher::FileContext& DirectoryPrefetcher::Context(const FileId& fileId)
{
    return m_fileContexts.try_emplace(fileId, m_maxBlocksPerFile).first->second;
}

Prefetcher::GetFinishedCallback DirectoryPrefetcher::OnGet(const GetRequest& request, const IoPrefetchContext& context)
{
    VELOR_PROFILE_FUNCTION();
    if (context.directoryId.IsNil() || context.directoryId != m_directoryId)
        return {};
    LOG_TRACE(*this, "IO ", "| objectId=", request.fileId, ", directoryId=", m_directoryId,
              ", ioStart=", request.blocks.begin, ", ioLimit=", request.blocks.end);
    FileContext& file = Context(request.fileId);
    if (file.lastAccess == 0)
        ++m_filesAccessed;
    file.lastAccess = Now();
    const uint32_t a =
        m_filesAccessed > m_config.directoryMinFilesAccessed ? m_filesAccessed - m_config.directoryMinFilesAccessed : 0;
    m_maxPrefetch = a + static_cast<uint32_t>(std::trunc(std::min(1.0, (a + 1) * m_config.directoryGrowthRate) *
                                                         m_config.directoryMaxPrefetch));
    std::shared_ptr<DirectoryPrefetcher> self = shared_from_this();
    const FileId fileId = request.fileId;
    return [self, fileId](const GetRequest& finished, const std::vector<Block>& blocks)
    { self->Context(fileId).productivity.UpdatePrefetchProductivity(finished, blocks); };
}

std::vector<PrefetchRange> DirectoryPrefetcher::GetNextPrefetchIos(uint32_t n)
{
    VELOR_PROFILE_FUNCTION();
    const int64_t now = Now();
    const int64_t timeout = static_cast<int64_t>(m_config.inactivityTimeoutMs) * 1000000;
    if (now - m_createdAt > timeout)
    {
        for (auto& [id, file] : m_fileContexts)
        {
            if (file.lastAccess != 0 && now - file.lastAccess > timeout)
            {
                file.lastAccess = 0;
                --m_filesAccessed;
            }
        }
    }
    std::vector<PrefetchRange> ranges;
    if (m_filesAccessed < m_config.directoryMinFilesAccessed || m_prefetchedObjects >= m_maxPrefetch)
    {
        LOG_TRACE(*this, "GetNextPrefetchIos skip | directoryId=", m_directoryId, ", filesAccessed=", m_filesAccessed,
                  ", prefetchedObjects=", m_prefetchedObjects);
        return ranges;
    }
    LOG_TRACE(*this, "GetNextPrefetchIos | directoryId=", m_directoryId, ", filesAccessed=", m_filesAccessed,
              ", filesToPrefetch=", m_filesToPrefetch.size(), ", maxPrefetch=", m_maxPrefetch,
              ", prefetchedObjects=", m_prefetchedObjects);
    while (m_prefetchedObjects < m_maxPrefetch && !m_filesToPrefetch.empty())
    {
        const FileId fileId = m_filesToPrefetch.front();
        FileContext& file = Context(fileId);
        if (file.deleted || file.lastAccess != 0)
        {
            m_filesToPrefetch.pop_front();
            continue;
        }
        if (file.nextBlock == 0)
            ++m_prefetchedObjects;
        while (file.nextBlock < m_maxBlocksPerFile)
        {
            ranges.push_back(PrefetchRange{ExtendedObjectId(fileId, m_directoryId.snapshotId),
                                           BlockInterval(file.nextBlock, file.nextBlock + 1), PrefetchDestination::Data,
                                           false});
            ++file.nextBlock;
            if (ranges.size() >= n)
                return ranges;
        }
        m_filesToPrefetch.pop_front();
    }
    return ranges;
}

void DirectoryPrefetcher::OnDelete(const FileId& fileId)
{
    const auto found = m_fileContexts.find(fileId);
    if (found != m_fileContexts.end())
        found->second.deleted = true;
}

void DirectoryPrefetcher::OnPrefetchFinished(const PrefetchRange& range, const PrefetchOutcome& outcome)
{
    FileContext& file = Context(range.objectId.fileId);
    file.prefetched.push_back(range.blocks);
    file.productivity.UpdatePrefetchStatuses(range, outcome);
}

uint64_t DirectoryPrefetcher::GetHits(const GetRequest& request, const IoPrefetchContext& context)
{
    if (context.directoryId != m_directoryId)
        return 0;
    uint64_t hits = 0;
    for (const BlockInterval& range : Context(request.fileId).prefetched)
    {
        const uint32_t upper = std::min(request.blocks.end, range.end);
        const uint32_t lower = std::max(request.blocks.begin, range.begin);
        if (upper > lower)
            hits += upper - lower;
    }
    return hits;
}

PrefetchProductivity DirectoryPrefetcher::GetProductivity()
{
    PrefetchProductivity total;
    for (const FileId& fileId : m_filesToPrefetch)
        total += Context(fileId).productivity.GetProductivity();
    return total;
}

} // namespace BlockStore
