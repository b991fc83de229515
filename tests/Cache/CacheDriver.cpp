#include "CacheDriver.h"

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "Actors/FutureMessage.h"
#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/AllocatorKvHelper.h"
#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/LRUEvictionKvHelper.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "KeyStore/Common/KeyStore.h"

using namespace BlockStore;

namespace CacheTest
{

FileId DriverFile(uint32_t n)
{
    return FileId(Version(NodeId{4}, n));
}

std::string BlockBytes(uint32_t file, uint32_t block, uint64_t version)
{
    std::mt19937_64 random((uint64_t(file) << 48) ^ (uint64_t(block) << 32) ^ version);
    std::string bytes(DRIVER_PAGE_SIZE, '\0');
    for (size_t i = 0; i < bytes.size(); i += 8)
    {
        const uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
    }
    return bytes;
}

std::string DriverOp::ToText() const
{
    std::ostringstream os;
    os << kind << ' ' << file << ' ' << block << ' ' << count << ' ' << version;
    return os.str();
}

DriverOp DriverOp::FromText(const std::string& text)
{
    DriverOp op;
    std::istringstream is(text);
    is >> op.kind >> op.file >> op.block >> op.count >> op.version;
    return op;
}

void ApplyToModel(DriverModel& model, const DriverOp& op, bool applied)
{
    const BlockKey key{op.file, op.block};
    switch (op.kind)
    {
    case 'W':
        if (applied)
        {
            BlockState& state = model[key];
            state.version = op.version;
            state.dirty = true;
        }
        break;
    case 'C':
        if (model.count(key))
            model[key].dirty = false;
        break;
    case 'I':
        for (uint32_t b = op.block; b < op.block + op.count; ++b)
        {
            auto it = model.find({op.file, b});
            if (it != model.end() && !it->second.dirty)
                model.erase(it);
        }
        break;
    case 'P':
        if (model.count(key))
            model[key].pinned = true;
        break;
    case 'U':
        for (auto& [k, state] : model)
            if (k.first == op.file)
                state.pinned = false;
        break;
    }
}

DriverOp CacheDriver::Next(uint64_t index)
{
    auto pick = [&](uint64_t n) { return static_cast<uint32_t>(m_random() % n); };
    DriverOp op;
    op.file = 1 + pick(3);
    op.block = pick(12);
    op.version = index + 1;
    const uint32_t kind = pick(20);
    op.kind = kind < 9 ? 'W' : kind < 14 ? 'C' : kind < 16 ? 'I' : kind < 18 ? 'P' : kind < 19 ? 'U' : 'R';
    op.count = op.kind == 'I' ? 1 + pick(4) : op.kind == 'R' ? 4 : 0;
    return op;
}

bool CacheDriver::Run(const DriverOp& op)
{
    m_cache.CheckWritable();
    CacheMapperBase& mapper = m_cache.GetMapper();
    CacheAllocatorBase& allocator = m_cache.GetAllocator();
    const ExtendedObjectId id(DriverFile(op.file));
    const BlockInterval one(op.block, op.block + 1);
    PagesInUseGuard inUse(m_cache.GetInUsePages());
    switch (op.kind)
    {
    case 'W':
    {
        PageDescriptor page;
        {
            TransactionScope scope(m_cache.GetTransaction());
            const PageDescriptors mapped = mapper.GetPages(id, one);
            if (!mapped.empty())
                page = mapped.front();
            else
            {
                const PageDescriptors taken = allocator.New(1);
                if (taken.empty())
                {
                    scope.Commit();
                    return false;
                }
                page = taken.front();
                page.objectId = id;
                page.blockId = op.block;
                mapper.MapPages(id, {page});
            }
            scope.Commit();
        }
        inUse.Add(page.pageId);
        const std::string bytes = BlockBytes(op.file, op.block, op.version);
        CurrentActor()->Await(m_cache.GetStore().Save(page.pageId, 0, ToMemRange(bytes)));
        TransactionScope scope(m_cache.GetTransaction());
        page = mapper.LookupPage(page.pageId);
        page.storedBytes = static_cast<uint32_t>(bytes.size());
        mapper.UpdateStoredSize(id, {page});
        allocator.Lock({page});
        page.modTime = mapper.NextModTime();
        mapper.MarkPagesDirty({page});
        scope.Commit();
        return true;
    }
    case 'C':
    {
        TransactionScope scope(m_cache.GetTransaction());
        for (PageDescriptor page : mapper.GetPages(id, one))
        {
            page.modTime = mapper.GetPageModTime(page.pageId);
            if (page.modTime == 0)
                continue;
            mapper.MarkPagesClean({page});
            if (!page.pinned)
                allocator.Unlock({page});
        }
        scope.Commit();
        return true;
    }
    case 'I':
        m_cache.DoRemovePages(id, {op.block, op.block + op.count}, InvalidationStrategy::KeepDirty);
        return true;
    case 'P':
    {
        TransactionScope scope(m_cache.GetTransaction());
        const PageDescriptors pages = mapper.GetPages(id, one);
        if (!pages.empty() && !pages.front().pinned)
        {
            mapper.PinPages(pages);
            allocator.Lock(pages);
        }
        scope.Commit();
        return true;
    }
    case 'U':
    {
        TransactionScope scope(m_cache.GetTransaction());
        mapper.UnpinPages(id.fileId,
                          [&](const PageDescriptor& page, bool dirty)
                          {
                              if (!dirty)
                                  allocator.Unlock({page});
                          });
        scope.Commit();
        return true;
    }
    case 'R':
        if (m_cache.GetStore().GetPageCount() < 64)
            m_cache.GetStore().Resize(m_cache.GetStore().GetPageCount() + op.count);
        return true;
    }
    return true;
}

void CheckAgainstModel(Cache& cache, DriverModel& model, const DriverOp* inFlight)
{
    auto flying = [&](uint32_t file, uint32_t block)
    { return inFlight && inFlight->file == file && inFlight->block == block; };
    std::set<BlockKey> seen;
    for (uint32_t file = 1; file <= 3; ++file)
    {
        for (const PageDescriptor& page : cache.GetMapper().GetPages(ExtendedObjectId(DriverFile(file)), {0, 64}))
        {
            const BlockKey key{file, page.blockId};
            seen.insert(key);
            auto it = model.find(key);
            if (it == model.end())
            {
                // Only the interrupted write may have added a block; then it holds that write's bytes and
                // the model learns it.
                EXPECT_TRUE(flying(file, page.blockId) && inFlight->kind == 'W')
                    << "block " << file << "/" << page.blockId << " was never written";
                if (!flying(file, page.blockId) || inFlight->kind != 'W')
                    continue;
                it = model.emplace(key, BlockState{inFlight->version, false, false}).first;
            }
            ASSERT_EQ(page.storedBytes, DRIVER_PAGE_SIZE) << "block " << file << "/" << page.blockId;
            std::string bytes(page.storedBytes, '\0');
            BasicMutableBuffer buffer(bytes.data(), bytes.size());
            cache.GetStore().Load(page.pageId, 0, &buffer);
            const bool old = bytes == BlockBytes(file, page.blockId, it->second.version);
            const bool rewritten = flying(file, page.blockId) && inFlight->kind == 'W' &&
                                   bytes == BlockBytes(file, page.blockId, inFlight->version);
            EXPECT_TRUE(old || rewritten) << "block " << file << "/" << page.blockId << " holds other bytes";
            if (rewritten)
                it->second.version = inFlight->version;
            const bool dirty = cache.GetMapper().IsDirty(page.pageId);
            if (it->second.dirty)
                EXPECT_TRUE(dirty || (flying(file, page.blockId) && inFlight->kind == 'C'))
                    << "block " << file << "/" << page.blockId << " lost its dirty state";
            // What the interrupted operation got done stays done: the model follows the cache.
            if (flying(file, page.blockId))
                it->second.dirty = dirty;
        }
    }
    for (const auto& [key, state] : model)
        if (state.dirty)
            EXPECT_TRUE(seen.count(key)) << "dirty block " << key.first << "/" << key.second << " lost";
}

void CheckCacheInvariants(Cache& cache)
{
    using Layout = MapperKvHelper::PageLayout;
    using Physical = MapperKvHelper::PhysicalLayout;
    using Dirty = MapperKvHelper::Dirty;
    KeyStore& store = cache.GetKeyStore();
    CacheMapperBase& mapper = cache.GetMapper();
    CacheAllocatorBase& allocator = cache.GetAllocator();
    int64_t cached = 0, dirtyBytes = 0;
    uint64_t pinned = 0;
    std::set<uint64_t> mapped;
    for (auto it = store.GetIterator(Physical::Range(), nullptr); it->IsValid(); it->MoveNext())
    {
        const PageDescriptor page = Physical::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
        mapped.insert(page.pageId);
        PageDescriptor merged = page;
        Layout::ParseValue(GetTuple(&store, Layout::MakeKey(page.objectId, page.blockId)), &merged);
        EXPECT_EQ(merged, page) << "layouts disagree on page " << page.pageId;
        cached += page.storedBytes;
        pinned += page.pinned;
        const uint64_t time = mapper.GetPageModTime(page.pageId);
        if (time != 0)
        {
            dirtyBytes += page.storedBytes;
            EXPECT_TRUE(CacheKv::Exists(&store, Dirty::MakeTimeKey(time, page.pageId)));
            EXPECT_TRUE(CacheKv::Exists(&store, Dirty::MakeObjectKey(page.objectId.fileId, time, page.pageId)));
        }
        // Locked exactly when dirty or pinned.
        const uint64_t sequence = CacheKv::GetRaw(&store, LRUEvictionKvHelper::PageKey(page.pageId));
        EXPECT_EQ(sequence == 0, time != 0 || page.pinned) << "lock state of page " << page.pageId;
    }
    EXPECT_EQ(mapper.GetCachedBytes(), cached);
    EXPECT_EQ(mapper.GetDirtyBytes(), dirtyBytes);
    EXPECT_EQ(mapper.GetPinnedPages(), pinned);

    std::set<uint64_t> tracked, free;
    for (auto it = store.GetIterator(LRUEvictionKvHelper::TrackedPages(), nullptr); it->IsValid(); it->MoveNext())
        tracked.insert(LRUEvictionKvHelper::TrackedPageId(ConstTuple(it->GetKey())));
    for (auto it = store.GetIterator(AllocatorKvHelper::FreePages(), nullptr); it->IsValid(); it->MoveNext())
        free.insert(AllocatorKvHelper::FreePageId(ConstTuple(it->GetKey())));
    const uint64_t total = cache.GetStore().GetPageCount();
    const uint64_t initialized = allocator.GetInitializedPageCount();
    for (uint64_t page = 0; page < total; ++page)
        EXPECT_EQ(int(tracked.count(page)) + int(free.count(page)) + int(page >= initialized), 1)
            << "page " << page << " is in more or fewer than one class";
    for (uint64_t page : mapped)
        EXPECT_TRUE(tracked.count(page)) << "mapped page " << page << " is not tracked";
    EXPECT_EQ(allocator.GetLockedPageCount() + allocator.GetEvictablePageCount(), tracked.size());
}

} // namespace CacheTest
