#pragma once
// BlockStore::MemCacheStore: the pages of an in-memory data cache in one memory image, page p at byte
// p * page size. Close keeps the image, so a later Open(false) of the same object sees the same pages;
// Open(true) zeroes it. Always clean, never persistent; no termination policy. Actor thread only.

#include <string>

#include "BlockStore/Cache/CacheStoreBase.h"

namespace BlockStore
{

class MemCacheStore : public CacheStoreBase
{
public:
    MemCacheStore(CacheVersion version, uint64_t pageSize, uint64_t pageCount);

    CacheVersion Open(bool reset) override;
    CacheStorePageCheckFunction OpenForRecovery() override;
    void Close() override { m_opened = false; }
    void CloseWithoutMarking() override { m_opened = false; }
    FutureRef<uint64_t> Save(uint64_t page, size_t offset, const Range<char>& data) override;
    void Load(uint64_t page, size_t offset, MutableBufferBase* buffer) override;
    void LoadAll(std::vector<PageLoad>* loads) override;
    bool IsShutdownClean() const override { return true; }
    void Flush() override {}
    bool IsPersistent() const override { return false; }
    uint64_t GetCapacity() const override { return GetPageCount() * m_pageSize; }
    void Resize(uint64_t pages) override;
    void FinalizeUpgrade() override {}
    void SetTerminationPolicy(TerminationPolicy*) override {}
    uint64_t GetPageCount() const override;

private:
    void Cover(size_t end);

    const CacheVersion m_version;
    const uint64_t m_pageSize;
    uint64_t m_pageCount;
    std::string m_image;
    bool m_opened = false;
};

} // namespace BlockStore
