#pragma once
// A page store over another (the memory one) that fails the saves and loads a test names, by the order
// of the calls: the n-th save (counted from 0) fails through its future, the n-th load of the loads
// started together fails in its error. It records how many loads each LoadAll carried.

#include <memory>
#include <set>
#include <vector>

#include "Actors/AsyncTask.h"
#include "BlockStore/Cache/CacheStoreBase.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace CacheTest
{

class PageStoreDouble : public BlockStore::CacheStoreBase
{
public:
    void Wrap(std::shared_ptr<BlockStore::CacheStoreBase> inner) { m_inner = std::move(inner); }

    BlockStore::CacheVersion Open(bool reset) override { return m_inner->Open(reset); }
    BlockStore::CacheStorePageCheckFunction OpenForRecovery() override { return m_inner->OpenForRecovery(); }
    void Close() override { m_inner->Close(); }
    void CloseWithoutMarking() override { m_inner->CloseWithoutMarking(); }
    FutureRef<uint64_t> Save(uint64_t page, size_t offset, const Range<char>& data) override
    {
        if (failSaves.count(m_saves++) == 0)
            return m_inner->Save(page, offset, data);
        AsyncTask<uint64_t> failed;
        failed.Fail(std::make_exception_ptr(IoException("save failed")));
        return failed.GetFuture();
    }
    void Load(uint64_t page, size_t offset, MutableBufferBase* buffer) override { m_inner->Load(page, offset, buffer); }
    void LoadAll(std::vector<PageLoad>* loads) override
    {
        loadBatches.push_back(loads->size());
        m_inner->LoadAll(loads);
        for (size_t i = 0; i < loads->size(); ++i)
            if (failLoads.count(i) != 0)
                (*loads)[i].error = std::make_exception_ptr(IoException("load failed"));
    }
    bool IsShutdownClean() const override { return m_inner->IsShutdownClean(); }
    void Flush() override { m_inner->Flush(); }
    bool IsPersistent() const override { return m_inner->IsPersistent(); }
    uint64_t GetCapacity() const override { return m_inner->GetCapacity(); }
    void Resize(uint64_t pages) override { m_inner->Resize(pages); }
    void FinalizeUpgrade() override { m_inner->FinalizeUpgrade(); }
    void SetTerminationPolicy(TerminationPolicy* policy) override { m_inner->SetTerminationPolicy(policy); }
    uint64_t GetPageCount() const override { return m_inner->GetPageCount(); }

    // Counts from the next save.
    void FailSaves(std::set<size_t> saves)
    {
        failSaves = std::move(saves);
        m_saves = 0;
    }

    std::set<size_t> failSaves;
    std::set<size_t> failLoads;
    std::vector<size_t> loadBatches;

private:
    std::shared_ptr<BlockStore::CacheStoreBase> m_inner;
    size_t m_saves = 0;
};

} // namespace CacheTest
