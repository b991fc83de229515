// The layout writer, reader and truncation against a plain map of block to bytes, over the in-memory
// object store: random writes, truncations (with and without the partial last block) and deletions,
// replayed with a cold descriptor cache.

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "LayoutHarness.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "TestSupport/ThrownMessage.h"

using namespace LayoutTest;
using ObjectLayout::Descriptor;

namespace
{

const uint32_t BLOCKS[] = {0, 1, 5, 127, 128, 200, 16383, 16384, 20000, (1u << 21) + 7, (1u << 28) + 3};
const FileId FILE_A(Version(NodeId{1}, 100));
const FileId FILE_B(Version(NodeId{1}, 101));

using Model = std::map<uint32_t, std::string>;

// Runs `f` on its own thread; a walk that does not end within the limit fails the test binary instead of
// hanging it.
template <class F> void WithinTimeLimit(F&& f)
{
    std::packaged_task<void()> task(std::forward<F>(f));
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
    {
        std::cerr << "layout walk did not end" << std::endl;
        std::_Exit(1);
    }
    done.get();
}

void Check(Harness& h, const FileId& file, const Model& model, const std::string& where)
{
    for (uint32_t block : BLOCKS)
    {
        std::string failure;
        std::string got = h.Read(file, block, &failure);
        EXPECT_EQ(failure, "") << where;
        auto found = model.find(block);
        EXPECT_EQ(got, found == model.end() ? std::string() : found->second) << where << " block " << block;
    }
}

void RunModel(uint32_t seed, VolmarkVersion volmark)
{
    SCOPED_TRACE("seed " + std::to_string(seed) + " volmark " + std::to_string(volmark));
    std::mt19937 random(seed);
    Harness h(volmark);
    std::map<FileId, Model> models;
    std::map<FileId, uint64_t> lastCounter;
    const FileId files[] = {FILE_A, FILE_B};
    for (int step = 0; step < 60; ++step)
    {
        const FileId& file = files[random() % 2];
        Model& model = models[file];
        uint32_t block = BLOCKS[random() % std::size(BLOCKS)];
        unsigned kind = random() % 10;
        std::string where = "step " + std::to_string(step);
        if (kind < 6)
        {
            std::string bytes = "s" + std::to_string(step) + "b" + std::to_string(block);
            h.Write(file, block, bytes);
            model[block] = bytes;
            where += " write " + std::to_string(block);
        }
        else if (kind < 8)
        {
            h.Truncate(file, block);
            model.erase(model.lower_bound(block), model.end());
            where += " truncate " + std::to_string(block);
        }
        else if (kind < 9)
        {
            // A truncation inside block b keeps b + 1 blocks and writes b's shortened data.
            h.Truncate(file, block + 1);
            std::string bytes = "t" + std::to_string(step);
            h.Write(file, block, bytes);
            model.erase(model.lower_bound(block), model.end());
            model[block] = bytes;
            where += " partial truncate " + std::to_string(block);
        }
        else
        {
            h.Delete(file);
            model.clear();
            lastCounter.erase(file);
            where += " delete";
        }
        Pointer root = h.manager.ReadLayoutPointer(file, FileLayoutManagerBase::LIVE_SNAPSHOT);
        if (!root.IsUninitialized())
        {
            auto last = lastCounter.find(file);
            if (last != lastCounter.end())
                EXPECT_GE(root.version.GetValue(), last->second) << where;
            lastCounter[file] = root.version.GetValue();
        }
        if (step % 7 == 0)
            h.ColdCache();
        WithinTimeLimit([&] { Check(h, file, model, where); });
        if (::testing::Test::HasFailure())
            return;
    }
    h.ColdCache();
    for (const FileId& file : files)
        WithinTimeLimit([&] { Check(h, file, models[file], "cold replay"); });
}

} // namespace

TEST(LayoutModel, RandomOperationsAgainstAMap)
{
    uint32_t first = std::random_device()();
    if (const char* fixed = std::getenv("VELOR_TEST_SEED"))
        first = static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
    std::cout << "layout model seed " << first << " (set VELOR_TEST_SEED to replay)" << std::endl;
    // VolmarkV3 takes the other writer; V3 and V6 objects carry 8-byte versions.
    for (uint32_t run = 0; run < 12 && !HasFailure(); ++run)
        RunModel(first + run, VolmarkV10);
    for (VolmarkVersion volmark : {VolmarkV3, VolmarkV6})
        for (uint32_t run = 0; run < 4 && !HasFailure(); ++run)
            RunModel(first + run, volmark);
}

// A truncation may leave a data root pointing into an object whose descriptor 0 is a wider tree; raising
// that root must not link to that descriptor, or truncated blocks come back.
TEST(LayoutModel, TruncatedBlockStaysAHoleAfterTheRootIsRaised)
{
    for (VolmarkVersion volmark : {VolmarkV10, VolmarkV3})
    {
        SCOPED_TRACE(volmark);
        Harness h(volmark);
        h.Write(FILE_A, 5, "five");
        h.Write(FILE_A, 0, "zero");
        h.Truncate(FILE_A, 3);
        EXPECT_TRUE(h.manager.roots.at(FILE_A).IsData());
        h.Write(FILE_A, 200, "two hundred");
        for (bool cold : {false, true})
        {
            if (cold)
                h.ColdCache();
            std::string failure;
            EXPECT_EQ(h.Read(FILE_A, 5, &failure), "");
            EXPECT_EQ(h.Read(FILE_A, 0, &failure), "zero");
            EXPECT_EQ(h.Read(FILE_A, 200, &failure), "two hundred");
            EXPECT_EQ(failure, "");
        }
    }
}

TEST(LayoutModel, FirstWriteAndItsObject)
{
    Harness h;
    Version version = h.Write(FILE_A, 0, "HELLO");
    EXPECT_EQ(version, Version(NodeId{3}, 1));
    Pointer root = h.manager.roots.at(FILE_A);
    ASSERT_TRUE(root.IsData());
    EXPECT_EQ(root.version, version);
    // Header, one level-1 descriptor with one data pointer, then aux and data.
    EXPECT_EQ(root.data.offset, 32u + 12 + 9 + 36);
    EXPECT_EQ(root.data.size, 1024u + 5);
    EXPECT_EQ(h.Write(FILE_A, 0, "again"), Version(NodeId{3}, 2));
    ASSERT_EQ(h.manager.markers.size(), 1u);
    EXPECT_EQ(h.manager.markers[0].second, root);
}

TEST(LayoutModel, BlockReplaceLeavesOneMarker)
{
    Harness h;
    h.Write(FILE_A, 0, "a");
    h.Write(FILE_A, 5, "b");
    EXPECT_TRUE(h.manager.markers.empty());
    Pointer root = h.manager.roots.at(FILE_A);
    EXPECT_TRUE(root.IsDescr());
    BlockStore::BlockLayout old = h.Locate(FILE_A, 5);
    h.Write(FILE_A, 5, "c");
    ASSERT_EQ(h.manager.markers.size(), 1u);
    EXPECT_EQ(h.manager.markers[0].second.physId, old.physId);
    EXPECT_EQ(h.manager.markers[0].second.data.offset, old.offset);
}

TEST(LayoutModel, SecondReadIsServedFromTheCache)
{
    Harness h;
    h.Write(FILE_A, 1, "x");
    h.Write(FILE_A, 300, "y");
    h.ColdCache();
    std::string failure;
    EXPECT_EQ(h.Read(FILE_A, 300, &failure), "y");
    int gets = h.accessor->gets;
    uint64_t misses = h.stats.totalLayoutMisses;
    EXPECT_EQ(h.Read(FILE_A, 300, &failure), "y");
    EXPECT_EQ(h.accessor->gets, gets + 1); // the block itself, no descriptor
    EXPECT_EQ(h.stats.totalLayoutMisses, misses);
}

TEST(LayoutModel, TruncationShapes)
{
    Harness h;
    for (uint32_t b = 0; b < 10; ++b)
        h.Write(FILE_A, b, "b" + std::to_string(b));
    EXPECT_TRUE(h.Truncate(FILE_A, 5));
    Pointer root = h.manager.roots.at(FILE_A);
    EXPECT_TRUE(root.IsDescr());
    EXPECT_TRUE(root.noData);
    EXPECT_EQ(root.descr.index, 0u);
    // The next write marks the descriptor-only object as garbage.
    size_t markers = h.manager.markers.size();
    h.Write(FILE_A, 2, "new");
    bool marked = false;
    for (size_t i = markers; i < h.manager.markers.size(); ++i)
        marked |= h.manager.markers[i].second.physId == root.physId;
    EXPECT_TRUE(marked);

    EXPECT_FALSE(h.Truncate(FILE_A, 0));
    EXPECT_TRUE(h.manager.roots.at(FILE_A).IsNil());

    Harness single;
    single.Write(FILE_B, 0, "only");
    Pointer before = single.manager.roots.at(FILE_B);
    EXPECT_FALSE(single.Truncate(FILE_B, 4));
    EXPECT_EQ(single.manager.roots.at(FILE_B), before);
}

// A root write that fails after the markers were saved leaves the earlier layout readable.
TEST(LayoutModel, FailedRootWriteKeepsTheEarlierLayout)
{
    Harness h;
    h.Write(FILE_A, 0, "old");
    h.Write(FILE_A, 7, "seven");
    h.manager.failWrites = 1;
    EXPECT_EQ(ThrownMessage([&] { h.Write(FILE_A, 7, "lost"); }), "key store write failed");
    h.ColdCache();
    std::string failure;
    EXPECT_EQ(h.Read(FILE_A, 7, &failure), "seven");
    EXPECT_EQ(h.Read(FILE_A, 0, &failure), "old");
    EXPECT_EQ(failure, "");
}

namespace
{
// Stores a root pointing at an object whose level-2 descriptor names itself in every slot.
Pointer StoreSelfReferencingObject(Harness& h)
{
    Uuid id = h.generator.Generate();
    Descriptor loop(2, FILE_A, 0);
    // The header size is fixed below, once the table's size is known.
    for (uint16_t slot = 0; slot < 4; ++slot)
        loop.SetPointer(slot, Pointer(id, Pointer::DescriptorInfo{0, 0}, Version::Zero));
    uint32_t headerSize = uint32_t(32 + ObjectLayout::DescriptorSerializer::CalculateSerializationSize(loop));
    for (uint16_t slot = 0; slot < 4; ++slot)
        loop.SetPointer(slot, Pointer(id, Pointer::DescriptorInfo{0, headerSize}, Version::Zero));
    MutableBuffer buffer;
    size_t end = ObjectLayout::ObjectSerializer::Serialize(ObjectLayout::SerializationContext::From(VolmarkV10), {loop},
                                                           &buffer, 0);
    h.accessor->PutObject("bucket", ObjectLayout::LayoutKvHelperBase::CreateObjectKey(id, "prefix"),
                          MemRange(buffer.Data(), end), ObjectStoreRetryStrategy::NoRetry);
    Pointer root(id, Pointer::DescriptorInfo{0, headerSize}, Version(NodeId{3}, 1));
    h.manager.roots[FILE_A] = root;
    return root;
}
} // namespace

TEST(LayoutModel, SelfReferencingDescriptorFailsInsteadOfLooping)
{
    Harness h;
    StoreSelfReferencingObject(h);
    WithinTimeLimit(
        [&]
        {
            EXPECT_THROW(h.Locate(FILE_A, 5), BrokenLayoutException);
            EXPECT_THROW(h.Write(FILE_A, 5, "x"), BrokenLayoutException);
            EXPECT_THROW(h.Truncate(FILE_A, 3), BrokenLayoutException);
        });
}

TEST(LayoutModel, MissingObjectIsBrokenButATimeoutPropagates)
{
    Harness h;
    h.Write(FILE_A, 0, "a");
    h.Write(FILE_A, 9, "b");
    Pointer root = h.manager.roots.at(FILE_A);
    h.ColdCache();
    h.accessor->failGets = [] { VELOR_THROW(ObjectStoreInaccessibleException()); };
    EXPECT_THROW(h.Locate(FILE_A, 9), ObjectStoreInaccessibleException);
    h.accessor->failGets = nullptr;

    // Point the root at an object that does not exist.
    root.physId = h.generator.Generate();
    h.manager.roots[FILE_A] = root;
    EXPECT_THROW(h.Locate(FILE_A, 9), BrokenLayoutException);
}

// Writing block 20000 over a level-1 root: above VolmarkV3 one new level-3 root keeps the old root in
// slot 0; at VolmarkV3 the old root is copied and one descriptor per level is added above it.
TEST(LayoutModel, RaisingTheRootByVolmarkVersion)
{
    for (VolmarkVersion volmark : {VolmarkV10, VolmarkV3})
    {
        SCOPED_TRACE(volmark);
        Harness h(volmark);
        h.Write(FILE_A, 1, "one");
        h.Write(FILE_A, 2, "two");
        h.Write(FILE_A, 20000, "far");
        Pointer root = h.manager.roots.at(FILE_A);
        ASSERT_TRUE(root.IsDescr());
        auto context = h.Context(nullptr);
        Descriptor top = BlockStore::LayoutReadHelper::GetDescriptor(root, &context, ObjectStoreRetryStrategy::NoRetry);
        EXPECT_EQ(top.GetLevel(), 3);
        Pointer slot0 = top.GetPointer(0);
        EXPECT_EQ(slot0.physId == root.physId, volmark == VolmarkV3);
        Descriptor below =
            BlockStore::LayoutReadHelper::GetDescriptor(slot0, &context, ObjectStoreRetryStrategy::NoRetry);
        EXPECT_EQ(below.GetLevel(), volmark == VolmarkV3 ? 2 : 1);
        std::string failure;
        EXPECT_EQ(h.Read(FILE_A, 2, &failure), "two");
        EXPECT_EQ(h.Read(FILE_A, 20000, &failure), "far");
        // A later write into slot 0 closes the gap with a level-2 descriptor.
        h.Write(FILE_A, 5, "five");
        h.ColdCache();
        EXPECT_EQ(h.Read(FILE_A, 1, &failure), "one");
        EXPECT_EQ(h.Read(FILE_A, 5, &failure), "five");
        EXPECT_EQ(h.Read(FILE_A, 20000, &failure), "far");
        EXPECT_EQ(failure, "");
    }
}
