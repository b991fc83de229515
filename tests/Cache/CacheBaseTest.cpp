// The request layer reaches the engine through CacheBase, dispatched by slot: an operation moved, added or
// dropped shifts every slot after it. With the Itanium C++ ABI a pointer to a virtual member function holds
// 1 + the byte offset of its entry in the virtual table, and the virtual destructor takes the first two
// entries; so an operation of slot n sits at entry n + 1.

#include <cstring>

#include <gtest/gtest.h>

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheBase.h"
#include "Common/Logger/Logger.h"
#include "EngineFixture.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

template <class M> size_t SlotOf(M method)
{
    static_assert(sizeof(M) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t raw[2];
    std::memcpy(raw, &method, sizeof raw);
    EXPECT_EQ(raw[0] & 1, 1) << "not a virtual operation";
    return size_t(raw[0] - 1) / sizeof(void*) - 1;
}

using FlushingPagesConst = const PageRegistry<FlushingState>& (CacheBase::*)() const;
using FlushingPages = PageRegistry<FlushingState>& (CacheBase::*)();

using CacheBaseTest = EngineFixture;

} // namespace

TEST(CacheBaseSlotsTest, OperationsSitInTheirSlots)
{
    struct Case
    {
        const char* name;
        size_t slot;
        size_t expected;
    };
    const std::vector<Case> cases{
        {"AddPersistedInvalidation", SlotOf(&CacheBase::AddPersistedInvalidation), 1},
        {"AwaitPersistedInvalidations", SlotOf(&CacheBase::AwaitPersistedInvalidations), 3},
        {"GetCachePerformance", SlotOf(&CacheBase::GetCachePerformance), 4},
        {"GetLogger", SlotOf(&CacheBase::GetLogger), 5},
        {"GetConsumedCapacity", SlotOf(&CacheBase::GetConsumedCapacity), 7},
        {"GetBlockBufferAllocator", SlotOf(&CacheBase::GetBlockBufferAllocator), 9},
        {"GetMapper", SlotOf(&CacheBase::GetMapper), 13},
        {"GetParent", SlotOf(&CacheBase::GetParent), 15},
        {"GetInUsePages", SlotOf(&CacheBase::GetInUsePages), 18},
        {"GetFlushingPages const", SlotOf(FlushingPagesConst(&CacheBase::GetFlushingPages)), 19},
        {"GetFlushingPages", SlotOf(FlushingPages(&CacheBase::GetFlushingPages)), 20},
        {"GetSettings", SlotOf(&CacheBase::GetSettings), 21},
        {"LockFrontend", SlotOf(&CacheBase::LockFrontend), 22},
        {"TryReserveReadPages", SlotOf(&CacheBase::TryReserveReadPages), 24},
        {"ReleasePages", SlotOf(&CacheBase::ReleasePages), 27},
        {"GetPinnedPages", SlotOf(&CacheBase::GetPinnedPages), 28},
        {"AddMissingPages", SlotOf(&CacheBase::AddMissingPages), 29},
        {"InvalidateRange", SlotOf(&CacheBase::InvalidateRange), 32},
        {"IncTotalIncomingInvalidations", SlotOf(&CacheBase::IncTotalIncomingInvalidations), 33},
        {"AdjustCacheStoreWrites", SlotOf(&CacheBase::AdjustCacheStoreWrites), 39},
        {"GetTracer", SlotOf(&CacheBase::GetTracer), 40},
        {"CheckPageData", SlotOf(&CacheBase::CheckPageData), 42},
        {"OnPagesPinned", SlotOf(&CacheBase::OnPagesPinned), 45},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.name;
}

// The accessors that only the interface adds: capacities while closed and open, the running actor, the
// logger.
TEST_F(CacheBaseTest, EngineAnswersThroughTheInterface)
{
    Make(8);
    resize.configured = 6 * DRIVER_PAGE_SIZE + 5;
    Run(
        [&](ScriptActor& self)
        {
            CacheBase& base = *cache;
            EXPECT_EQ(base.GetParent(), static_cast<ResumableActor*>(&self));
            EXPECT_EQ(base.GetLogger().GetName(), "DataCache");
            Open();
            EXPECT_EQ(base.GetConfiguredCapacity(), 6 * DRIVER_PAGE_SIZE);
            EXPECT_EQ(base.GetConsumedCapacity(), cache->GetAllocator().GetInitializedPageCount() * DRIVER_PAGE_SIZE);
            PageDescriptors pages;
            PagesInUseGuard guard(base.GetInUsePages());
            const uint64_t before = base.GetConsumedCapacity();
            base.AddMissingPages(ExtendedObjectId(DriverFile(1)), &pages, {0, 3}, &guard);
            ASSERT_EQ(pages.size(), 3u);
            EXPECT_EQ(base.GetConsumedCapacity(), std::max<uint64_t>(before, 3 * DRIVER_PAGE_SIZE));
            cache->Close();
            EXPECT_EQ(base.GetConsumedCapacity(), 6 * DRIVER_PAGE_SIZE);
        });
}
