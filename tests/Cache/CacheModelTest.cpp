// The data cache actor against a model, over the scripted stage below: seeded random puts, gets,
// truncations, deletes, both kinds of invalidation (some after another machine changed clean blocks),
// file and full flushes, put-limit changes, failures below (some as DependentOperationException), a
// disable and enable, drop and prune, in a cache small enough to evict. The model keeps the last
// acknowledged version of every block and the last acknowledged metadata operation of every file:
//
//   - a read returns the model's version of every block it covers (a dirty page is never evicted or
//     invalidated away, a clean one is never older than what is below);
//   - after a successful flush the stage below holds exactly the model's blocks of the flushed files, and
//     the file store has seen each file's operations in write order, the last one being the model's;
//   - a failed flush reports its error and loses nothing.
//
// The seed is printed (VELOR_SEED repeats a run).

#include <iostream>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "AdapterFixture.h"
#include "BlockStore/Common/PutRequest.h"
#include "TestSupport/TestSeed.h"

namespace
{

using namespace CacheTest;
using BlockStore::CacheControl;

constexpr uint32_t FILES = 2;
constexpr uint32_t BLOCKS = 10;
// Pages of the cache while the model runs: room for every block dirty, too little for everything read.
constexpr uint64_t CACHE_PAGES = 40;
constexpr uint64_t PAGE = REQUEST_BLOCK_SIZE + 1024;

struct BlockModel
{
    uint64_t version = 0;
    bool clean = false; // certainly written back (only a flush makes a block clean)
};

class CacheModelTest : public AdapterFixture
{
protected:
    CacheModelTest()
    {
        for (uint32_t f = 1; f <= FILES; ++f)
            fileStore->known.insert(DriverFile(f));
        std::cout << "VELOR_SEED=" << seed << std::endl;
    }

    FileId File(uint32_t f) const { return DriverFile(f); }

    BlockStore::Block MakeModelBlock(uint32_t id, uint64_t version, uint64_t operation)
    {
        BlockStore::Block block(id, BlockStore::BlockBuffer(ToMemRange(DataOf(id, version)), MemRange(), &allocator));
        block.SetAuxData(BlockStore::AuxData{{"tag", TagOf(id, version)}});
        FileMetadataOperation op = FileMetadataOperation::BuildNew();
        op.fileSize = operation;
        BlockStore::SetMetadataOperation(&block, op);
        return block;
    }

    // What a read of [first, end) must answer.
    std::string Expected(uint32_t f, uint32_t first, uint32_t end) const
    {
        std::string text;
        const auto file = model.find(f);
        if (file == model.end())
            return text;
        for (auto it = file->second.lower_bound(first); it != file->second.end() && it->first < end; ++it)
            text += std::to_string(it->first) + ":" + std::to_string(it->second.version) + " ";
        return text;
    }
    static std::string WithoutMeta(std::string text)
    {
        for (size_t at; (at = text.find("+meta")) != std::string::npos;)
            text.erase(at, 5);
        return text;
    }
    std::string Read(uint32_t f, uint32_t first, uint32_t end)
    {
        BlockStore::GetRequest request;
        request.fileId = File(f);
        request.blocks = {first, end};
        std::string text;
        const std::string failure = ThrownMessage(
            [&] {
                text = Describe(
                    ExternCall(MessagePriority::Normal, adapterRef, &BlockStore::BlockStoreBase::Get, &request));
            });
        return failure == NOTHING_THROWN ? WithoutMeta(text) : "error: " + failure;
    }

    // A read of [first, end) answers the model; while the put limit is 0 the stage below counts as out of
    // reach, and a read that needs it fails.
    void ExpectRead(uint32_t f, uint32_t first, uint32_t end)
    {
        const std::string answer = Read(f, first, end);
        if (putLimit == 0 && answer == "error: Object store is not accessible.")
            return;
        EXPECT_EQ(answer, Expected(f, first, end));
    }
    // A flush fails only while something cannot be written: the put limit is 0 or puts fail below.
    void ExpectFlushOutcome(const std::string& outcome)
    {
        if (outcome == NOTHING_THROWN)
            return;
        EXPECT_TRUE(putLimit == 0 || !backend->failPuts.empty()) << outcome;
        EXPECT_TRUE(outcome.rfind("Cache failed to flush", 0) == 0 || outcome == "Object flushing is disabled")
            << outcome;
    }

    // After a successful flush of `files`: the stage below holds the model's blocks, the file store has
    // seen the operations in order, the last one the model's.
    void CheckFlushed(const std::vector<uint32_t>& files)
    {
        BelowJournal(); // the stage below is idle
        const std::vector<std::string> applied = fileStore->Take();
        for (const std::string& line : applied)
        {
            if (line.rfind("global ", 0) != 0)
                continue;
            const size_t colon = line.find(':');
            const uint32_t f = std::stoul(line.substr(7, colon - 7));
            const uint64_t op = std::stoull(line.substr(colon + 1));
            EXPECT_GE(op, lastApplied[f]) << "file " << f << " went back to an older operation";
            lastApplied[f] = op;
        }
        for (uint32_t f : files)
        {
            SCOPED_TRACE("file " + std::to_string(f));
            std::string below;
            for (const auto& [id, block] : backend->files[File(f)])
            {
                if (id == BlockStore::METADATA_BLOCK_ID)
                    continue;
                const size_t at = block.data.find(" version ");
                below +=
                    std::to_string(id) + ":" +
                    (at == std::string::npos ? "?" : block.data.substr(at + 9, block.data.find(' ', at + 9) - at - 9)) +
                    " ";
            }
            EXPECT_EQ(below, Expected(f, 0, BLOCKS + 1));
            if (lastOperation[f] != 0)
                EXPECT_EQ(lastApplied[f], lastOperation[f]);
            for (auto& [id, block] : model[f])
                block.clean = true;
        }
    }

    void Step(std::mt19937_64& random, uint64_t index)
    {
        auto pick = [&](uint64_t n) { return static_cast<uint32_t>(random() % n); };
        const uint32_t f = 1 + pick(FILES);
        const uint32_t first = pick(BLOCKS);
        const uint32_t end = std::min<uint32_t>(BLOCKS, first + 1 + pick(3));
        const uint32_t kind = pick(100);
        SCOPED_TRACE("step " + std::to_string(index) + " kind " + std::to_string(kind) + " file " + std::to_string(f) +
                     " [" + std::to_string(first) + ", " + std::to_string(end) + ")");
        if (kind < 30)
        {
            const uint64_t operation = ++operations;
            BlockStore::PutRequest request;
            request.fileId = File(f);
            for (uint32_t id = first; id < end; ++id)
                request.blocks.push_back(MakeModelBlock(id, ++versions, operation));
            const std::string failure = ThrownMessage(
                [&] { ExternCall(MessagePriority::Normal, adapterRef, &BlockStore::BlockStoreBase::Put, &request); });
            ASSERT_EQ(failure, NOTHING_THROWN);
            uint64_t version = versions - (end - first);
            for (uint32_t id = first; id < end; ++id)
                model[f][id] = BlockModel{++version, false};
            lastOperation[f] = operation;
        }
        else if (kind < 50)
        {
            ExpectRead(f, first, end + 2);
        }
        else if (kind < 55)
        {
            // Cut on a block boundary: the file's operation goes in its metadata block.
            const uint32_t cut = pick(BLOCKS);
            const uint64_t operation = ++operations;
            BlockStore::TruncateRequest request;
            request.fileId = File(f);
            BlockStore::Block boundary(cut, BlockStore::BlockBuffer(size_t(0), &allocator));
            FileMetadataOperation op = FileMetadataOperation::BuildNew();
            op.fileSize = operation;
            BlockStore::SetMetadataOperation(&boundary, op);
            request.blocks.push_back(std::move(boundary));
            ASSERT_EQ(ThrownMessage(
                          [&] {
                              ExternCall(MessagePriority::Normal, adapterRef, &BlockStore::BlockStoreBase::Truncate,
                                         &request);
                          }),
                      NOTHING_THROWN);
            auto& blocks = model[f];
            blocks.erase(blocks.lower_bound(cut), blocks.end());
            lastOperation[f] = operation;
        }
        else if (kind < 58)
        {
            ASSERT_EQ(ThrownMessage([&] { Control(&BlockStore::BlockStoreBase::Delete, File(f)); }), NOTHING_THROWN);
            model.erase(f);
            lastOperation[f] = 0;
        }
        else if (kind < 66)
        {
            // Another machine changed the clean blocks of the range; an invalidation tells the cache.
            const bool immediate = pick(2) == 0;
            BelowJournal();
            for (uint32_t id = first; id < end; ++id)
            {
                auto block = model[f].find(id);
                if (block != model[f].end() && block->second.clean)
                {
                    block->second.version = ++versions;
                    backend->Store(File(f), MakeModelBlock(id, block->second.version, 0));
                }
            }
            if (model[f].empty())
                model.erase(f);
            Control(&BlockStore::BlockStoreInvalidate::Invalidate, File(f), BlockStore::BlockInterval{first, end},
                    immediate);
            if (!immediate)
                Control(&BlockStore::BlockStoreInvalidate::AwaitPendingInvalidates, BlockStore::VecINodeIds{File(f)});
            ExpectRead(f, first, end);
        }
        else if (kind < 74)
        {
            const std::string outcome = ThrownMessage([&] { Control(&CacheControl::ForceFlush); });
            if (outcome == NOTHING_THROWN)
            {
                std::vector<uint32_t> all;
                for (uint32_t g = 1; g <= FILES; ++g)
                    all.push_back(g);
                CheckFlushed(all);
                ++flushes;
            }
            else
            {
                ExpectFlushOutcome(outcome);
                ++failedFlushes;
            }
        }
        else if (kind < 78)
        {
            // A file's flush waits until its pages are written back, retrying failed ones: asked for only
            // while puts below succeed (or while the limit of 0 refuses it at once).
            if (!backend->failPuts.empty() && putLimit != 0)
                return;
            const std::string outcome =
                ThrownMessage([&] { Control(&BlockStore::BlockStoreBase::Flush, BlockStore::VecINodeIds{File(f)}); });
            if (outcome == NOTHING_THROWN)
                CheckFlushed({f});
            if (putLimit == 0)
                EXPECT_EQ(outcome, "Object flushing is disabled");
            else
                EXPECT_EQ(outcome, NOTHING_THROWN);
        }
        else if (kind < 84)
        {
            static const uint32_t limits[] = {0, 1, 4, 32};
            putLimit = limits[pick(4)];
            Control(&CacheControl::OnPutLimitChanged, putLimit);
        }
        else if (kind < 90)
        {
            BelowJournal();
            backend->failPuts.clear();
            if (pick(2) == 0)
                for (uint32_t id = 0; id < BLOCKS; ++id)
                    if (pick(4) == 0)
                        backend->failPuts.insert(id);
            backend->dependentFailures = pick(2) == 0;
        }
        else if (kind < 93)
        {
            // Off with write-back first (refused while something cannot be written), then on again.
            const std::string off =
                ThrownMessage([&] { Control(&CacheControl::DisableCache, CacheControl::FlushPolicy::Flush); });
            if (off == NOTHING_THROWN)
                CheckFlushed({1, 2});
            ExpectFlushOutcome(off);
            Control(&CacheControl::EnableCache, BlockStore::CacheResetPolicy::Keep);
            EXPECT_TRUE(Info().enabled);
        }
        else if (kind < 97)
        {
            Control(&CacheControl::DropCache);
        }
        else
        {
            (void)Control(&CacheControl::PruneCache);
        }
    }

    // The whole model, read back.
    void ReadAll()
    {
        for (uint32_t f = 1; f <= FILES; ++f)
            EXPECT_EQ(Read(f, 0, BLOCKS + 1), Expected(f, 0, BLOCKS + 1)) << "file " << f;
    }

    const uint64_t seed = TestSeed();
    std::map<uint32_t, std::map<uint32_t, BlockModel>> model;
    std::map<uint32_t, uint64_t> lastOperation, lastApplied;
    uint64_t versions = 0, operations = 0;
    uint32_t putLimit = 32;
    int flushes = 0, failedFlushes = 0;
};

TEST_F(CacheModelTest, RandomOperationsAgreeWithTheModel)
{
    // Write-back only when asked: the script below changes only while the actor is idle.
    ASSERT_EQ(MakeAdapter(
                  {.settings = {CacheSetting("UploadDelay", 4294967295u), CacheSetting("PageIndexFlushInterval", 0)}}),
              NOTHING_THROWN);
    Control(&Config::Configurable::SetConfig,
            Config::SettingList{Config::Setting("DataCache.Capacity", uint64_t(CACHE_PAGES * PAGE))});
    Control(&CacheControl::ResizeCache);
    ASSERT_EQ(Info().totalPages, CACHE_PAGES);
    std::mt19937_64 random(seed);
    for (uint64_t index = 0; index < 1200 && !HasFailure(); ++index)
        Step(random, index);
    // Everything written back in the end, as it was acknowledged.
    BelowJournal();
    backend->failPuts.clear();
    putLimit = 32;
    Control(&CacheControl::OnPutLimitChanged, putLimit);
    ASSERT_EQ(ThrownMessage([&] { Control(&CacheControl::ForceFlush); }), NOTHING_THROWN);
    CheckFlushed({1, 2});
    ReadAll();
    // Reopened over the same folder, the cache still answers the model.
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("UploadDelay", 4294967295u)}}), NOTHING_THROWN);
    ReadAll();
    std::cout << flushes << " flushes, " << failedFlushes << " failed" << std::endl;
}

} // namespace
