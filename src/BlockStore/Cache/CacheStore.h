#pragma once
// BlockStore::CacheStore: the cache's pages in one local file, a 32-byte header (CacheFileHeader.h) and a
// dense array of pages after it. Which block lives in which page is the bookkeeping's business.
//
//   Open(reset) ── reset or missing ──> create: header (state 0, 0 pages) ──┐
//        └──────── present ──> read header, validate, check length ─────────┴─> at least 4 pages, state 0
//   Save/Load/Resize/Flush/FinalizeUpgrade while open
//   Close ──> header with state 1 and the page count ──> closed
//
// A file whose header fails validation (not a cache file, a newer version, another page size) is closed
// without a write, so a foreign or newer file stays as it was found.
//
// Unrecoverable I/O: every file operation but Resize runs inside a TerminationScope whose policy the
// owner sets; what happens when one fails while the owner is open is the policy's decision. A failed
// Resize keeps the page count the file really has and throws to the caller.
//
// Used from one actor's coroutines only; Save does not wait, so a caller may start several writes and
// then wait for their futures, which the file's I/O threads complete in parallel.

#include <memory>
#include <string>

#include "BlockStore/Cache/CacheFileHeader.h"
#include "BlockStore/Cache/CacheStoreBase.h"
#include "Common/Logger/Logger.h"

class AsyncFileAccessor;

namespace BlockStore
{

struct CacheStoreParams
{
    CacheVersion version = CURRENT_CACHE_VERSION;
    std::string path;
    uint64_t pageSize = 0;
};

class CacheStore : public CacheStoreBase, private Logger
{
public:
    explicit CacheStore(CacheStoreParams params);
    ~CacheStore() override;

    CacheStore(const CacheStore&) = delete;
    CacheStore& operator=(const CacheStore&) = delete;

    CacheVersion Open(bool reset) override;
    CacheStorePageCheckFunction OpenForRecovery() override;
    void Close() override;
    void CloseWithoutMarking() override { Abandon(); }
    FutureRef<uint64_t> Save(uint64_t page, size_t offset, const Range<char>& data) override;
    void Load(uint64_t page, size_t offset, MutableBufferBase* buffer) override;
    void LoadAll(std::vector<PageLoad>* loads) override;
    bool IsShutdownClean() const override { return m_shutdownClean; }
    void Flush() override;
    bool IsPersistent() const override { return true; }
    uint64_t GetCapacity() const override { return GetPageCount() * m_pageSize; }
    void Resize(uint64_t pages) override;
    void FinalizeUpgrade() override;
    void SetTerminationPolicy(TerminationPolicy* policy) override { m_terminationPolicy = policy; }
    uint64_t GetPageCount() const override { return m_header.PageCount(); }

    uint64_t GetDataOffset() const { return m_dataOffset; }
    const std::string& GetPath() const { return m_path; }

private:
    void CreateFile();
    void OpenFile();
    void DeleteFile();
    bool ReadHeader();
    bool ValidateHeader();
    void CheckConsistency();
    void WriteHeader();
    uint64_t PagesOnDisk(uint64_t length) const;
    void LogParameters();
    // Closes the accessor without writing the header.
    void Abandon();

    const CacheVersion m_currentVersion;
    TerminationPolicy* m_terminationPolicy = nullptr;
    const std::string m_path;
    const uint64_t m_pageSize;
    const uint64_t m_dataOffset;
    CacheFileHeader m_header;
    bool m_shutdownClean = true;
    std::unique_ptr<AsyncFileAccessor> m_file;
};

} // namespace BlockStore
