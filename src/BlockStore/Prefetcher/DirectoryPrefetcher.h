#pragma once
// BlockStore::DirectoryPrefetcher: when a program reads many files of one directory, prefetch the first
// directoryFileBytes of the directory's other files into the data cache, in listing order, one block a
// range, skipping files the client reads itself and deleted ones.
//
//   filesAccessed  distinct files read recently (a file expires after inactivityTimeoutMs, checked once the
//                  prefetcher is older than that)
//   maxPrefetch    a + trunc(min(1, (a + 1) * growth) * directoryMaxPrefetch), a = max(0, read - minimum):
//                  16, 16, 16, 16, 33, 50, 67, then k - 3 + 64 with the defaults
//   gate           nothing is prefetched before directoryMinFilesAccessed files were read
//
// It holds a fixed copy of the listing; deletions reach it as OnDelete marks, new files never. It never
// becomes inactive. Runs on the file store actor; nothing is locked.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BlockStore/Prefetcher/PrefetchProductivityHelper.h"
#include "BlockStore/Prefetcher/Prefetcher.h"
#include "BlockStore/Prefetcher/PrefetcherConfig.h"
#include "Common/Logger/Logger.h"

namespace BlockStore
{

class DirectoryPrefetcher : public Prefetcher, public std::enable_shared_from_this<DirectoryPrefetcher>, private Logger
{
public:
    struct FileContext
    {
        explicit FileContext(uint32_t blocksPerFile) : productivity(0, blocksPerFile) {}
        uint32_t nextBlock = 0;
        std::vector<BlockInterval> prefetched;
        int64_t lastAccess = 0;
        bool deleted = false;
        PrefetchProductivityHelper productivity;
    };

    static std::shared_ptr<DirectoryPrefetcher> Create(const ExtendedObjectId& directoryId,
                                                       const PrefetcherConfig& config, const FileIdList& files,
                                                       PrefetchClock clock = {});
    DirectoryPrefetcher(const ExtendedObjectId& directoryId, const PrefetcherConfig& config, const FileIdList& files,
                        PrefetchClock clock = {});

    GetFinishedCallback OnGet(const GetRequest& request, const IoPrefetchContext& context) override;
    PutFinishedCallback OnPut(const PutRequest&) override { return {}; }
    std::vector<PrefetchRange> GetNextPrefetchIos(uint32_t n) override;
    void OnDelete(const FileId& fileId) override;
    void OnTruncate(const FileId&, uint32_t) override {}
    void OnPrefetchFinished(const PrefetchRange& range, const PrefetchOutcome& outcome) override;
    void UpdateConfig(const PrefetcherRuntimeConfig&) override {}
    uint32_t GetStreamsCount() const override { return 1; }
    PrefetchProductivity GetProductivity() override;
    uint64_t GetHits(const GetRequest& request, const IoPrefetchContext& context) override;
    std::string GetName() const override { return m_name; }
    void Reset() override {}
    bool IsActive() override { return true; }

    uint32_t GetFilesAccessed() const { return m_filesAccessed; }
    uint32_t GetMaxPrefetch() const { return m_maxPrefetch; }
    uint32_t GetPrefetchedObjects() const { return m_prefetchedObjects; }
    uint32_t GetMaxBlocksPerFile() const { return m_maxBlocksPerFile; }
    size_t GetContextCount() const { return m_fileContexts.size(); }

private:
    FileContext& Context(const FileId& fileId);
    int64_t Now() const;

    ExtendedObjectId m_directoryId;
    std::string m_name;
    PrefetcherConfig m_config;
    std::map<FileId, FileContext> m_fileContexts;
    std::deque<FileId> m_filesToPrefetch;
    uint32_t m_filesAccessed = 0;
    uint32_t m_prefetchedObjects = 0;
    int64_t m_createdAt;
    uint32_t m_maxPrefetch = 0;
    uint32_t m_maxBlocksPerFile;
    PrefetchClock m_clock;
};

} // namespace BlockStore
