// Write-back of dirty pages with the real scheduler and write-back requests over the scripted stage
// below: what one page's write-back does in every outcome, the order of completions per file, the
// request limit, and the flush calls.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>

#include "Actors/ExternCall.h"
#include "BlockStore/Cache/BackendUpdateRequest.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheUpdater.h"
#include "BlockStore/Cache/DeferredUpdateHelper.h"
#include "RequestFixture.h"
#include "TestSupport/GateActor.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

// The file store's side: the global metadata updates in the order they arrive.
struct NodeUpdaterDouble : FileNodeUpdater
{
    void ClearLocalMetadata() override {}
    void UpdateLocalMetadata(const FileId&, const FileMetadataOperation&) override {}
    void UpdateGlobalMetadata(const FileId& file, const FileMetadataOperation& operation) override
    {
        applied.push_back(std::to_string(file.GetVersion().GetValue()) + ":" + std::to_string(operation.fileSize));
        if (fail)
            VELOR_THROW(InvalidKeyException("no such file"));
    }
    std::vector<std::string> applied;
    bool fail = false;
};

// Passes the scheduler asks for, run when the test says so.
struct HelperDouble : DeferredUpdateHelper
{
    void ScheduleDeferredUpdates(std::chrono::milliseconds delay, std::shared_ptr<CacheUpdaterBase> updater) override
    {
        delays.push_back(delay.count());
        pending.push_back(std::move(updater));
    }
    void ProcessDeferredUpdates(std::shared_ptr<CacheUpdaterBase> updater) override { updater->ProcessUpdates(); }
    // On the host.
    void RunPending()
    {
        std::vector<std::shared_ptr<CacheUpdaterBase>> due;
        due.swap(pending);
        for (auto& updater : due)
            ProcessDeferredUpdates(updater);
    }
    std::vector<int64_t> delays;
    std::vector<std::shared_ptr<CacheUpdaterBase>> pending;
};

class WriteBackTest : public RequestFixture
{
protected:
    void MakeWithWriteBack()
    {
        updateHelper = &helper;
        fileNodeUpdater = &nodes;
        BlockStore::CacheServices services;
        services.makeUpdater = [](CacheBase& engine) { return std::make_shared<CacheUpdater>(&engine); };
        Make(256, std::move(services));
    }
    // On the host.
    CacheUpdater& UpdaterOnHost() { return *static_cast<CacheUpdater*>(cache->GetUpdater()); }
    std::string FlushAll()
    {
        std::string outcome;
        Run([&](ScriptActor&) { outcome = ThrownMessage([&] { cache->FlushAll(); }); });
        return outcome;
    }
    std::vector<std::string> Applied()
    {
        std::vector<std::string> applied;
        Run([&](ScriptActor&) { applied.swap(nodes.applied); });
        return applied;
    }

    NodeUpdaterDouble nodes;
    HelperDouble helper;
};

} // namespace

TEST_F(WriteBackTest, DirtyPagesReachTheStageBelowAndThenTheFileMetadata)
{
    MakeWithWriteBack();
    ASSERT_EQ(Write(0, 4, 1), "");
    EXPECT_EQ(FlushAll(), NOTHING_THROWN);
    EXPECT_EQ(Joined(TakeJournal()), "put 1 0; put 1 1; put 1 2; put 1 3; ");
    // The stage below got the bytes without the operation; the file store got the operations in order.
    Run(
        [&](ScriptActor&)
        {
            for (uint32_t block = 0; block < 4; ++block)
            {
                const BackendBlock& stored = backend->files[file][block];
                EXPECT_EQ(stored.data, DataOf(block, 1));
                EXPECT_EQ(stored.aux.count("metadata"), 0u);
                EXPECT_EQ(stored.aux.at("tag"), TagOf(block, 1));
            }
        });
    EXPECT_EQ(Joined(Applied()), "1:1; 1:2049; 1:4097; 1:6145; ");
    EXPECT_EQ(Pages(), "0 1 2 3 ");
    EXPECT_EQ(observer.clean, 1);
    // Reads are still served from the cache pages, which keep the operation.
    EXPECT_EQ(Read(0, 4), "0:1+meta 1:1+meta 2:1+meta 3:1+meta ");
    EXPECT_EQ(Joined(TakeJournal()), "");
    Run([&](ScriptActor&) { EXPECT_EQ(cache->GetCachePerformance().totalBackendWrites, 4u); });
}

TEST_F(WriteBackTest, EveryOutcomeOfOnePageWriteBack)
{
    enum class Meanwhile
    {
        Nothing,
        Rewrite,
        Drop,
        EarlierFailed,
    };
    struct Case
    {
        const char* name;
        std::set<uint32_t> failPuts;
        bool dependent;
        bool failGlobal;
        bool spoil;
        Meanwhile meanwhile;
        bool sent;
        std::optional<BackendUpdateResult> reported;
        std::string pagesAfter;
        size_t applied;
    };
    const std::vector<Case> cases = {
        {"success", {}, false, false, false, Meanwhile::Nothing, true, BackendUpdateResult::Succeeded, "0 ", 1},
        {"put fails", {0}, false, false, false, Meanwhile::Nothing, true, BackendUpdateResult::Failed, "0* ", 0},
        {"put fails by an earlier one",
         {0},
         true,
         false,
         false,
         Meanwhile::Nothing,
         true,
         BackendUpdateResult::FailedByOtherOperation,
         "0* ",
         0},
        {"file metadata update fails",
         {},
         false,
         true,
         false,
         Meanwhile::Nothing,
         true,
         BackendUpdateResult::Succeeded,
         "0* ",
         1},
        {"rewritten during the put",
         {},
         false,
         false,
         false,
         Meanwhile::Rewrite,
         true,
         BackendUpdateResult::Succeeded,
         "0* ",
         1},
        {"dropped during the put",
         {},
         false,
         false,
         false,
         Meanwhile::Drop,
         true,
         BackendUpdateResult::Succeeded,
         "",
         0},
        {"an earlier write-back of the file failed",
         {},
         false,
         false,
         false,
         Meanwhile::EarlierFailed,
         true,
         BackendUpdateResult::FailedByOtherOperation,
         "0* ",
         0},
        {"cached data fails its check", {}, false, false, true, Meanwhile::Nothing, false, std::nullopt, "0* ", 0},
    };
    MakeWithWriteBack();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run([&](ScriptActor&) { cache->InvalidateRange(file, {0, 64}, InvalidationStrategy::RemoveAll); });
        ASSERT_EQ(Write(0, 1, 1), "");
        backend->failPuts = c.failPuts;
        backend->dependentFailures = c.dependent;
        nodes.fail = c.failGlobal;
        LogCapture log("DataCache");
        Run(
            [&](ScriptActor& self)
            {
                if (c.spoil)
                    SpoilChecksumOnHost(0);
                const PageDescriptors listed = cache->GetMapper().GetPages(ExtendedObjectId(file), {0, 1});
                FlushingPage page;
                page.page = cache->GetMapper().LookupPage(listed.front().pageId);
                page.page.modTime = cache->GetMapper().GetPageModTime(page.page.pageId);
                BackendUpdateRequest request(cache.get(), page);
                std::shared_ptr<FutureMessage> put = request.IssueRequest();
                EXPECT_EQ(put != nullptr, c.sent);
                if (!put)
                    return;
                if (c.meanwhile == Meanwhile::Rewrite)
                {
                    PutRequest rewrite;
                    rewrite.fileId = file;
                    rewrite.blocks.push_back(MakeBlock(0, 2));
                    cache->Update(&rewrite);
                }
                if (c.meanwhile == Meanwhile::Drop)
                    cache->InvalidateRange(file, {0, 1}, InvalidationStrategy::RemoveAll);
                std::vector<std::shared_ptr<FutureMessage>> futures{put};
                self.AwaitAll(futures.begin(), futures.end());
                request.CompleteBackend(put);
                if (c.meanwhile == Meanwhile::EarlierFailed)
                {
                    BackendUpdateRequest earlier(cache.get(), page);
                    request.OnPreviousFailed(earlier);
                }
                EXPECT_EQ(request.GetReportedResult(), c.reported);
                request.Complete();
                EXPECT_EQ(cache->GetFlushingPages().Get(page.page.pageId), FlushingState::NotFlushing);
            });
        EXPECT_EQ(Pages(), c.pagesAfter);
        EXPECT_EQ(Applied().size(), c.applied);
        if (c.spoil)
            EXPECT_EQ(log.Count("skipped: its cached data failed its check"), 1u);
        TakeJournal();
    }
    backend->failPuts.clear();
    backend->dependentFailures = false;
    nodes.fail = false;
}

TEST_F(WriteBackTest, OneFilesWriteBacksCompleteInIssueOrder)
{
    MakeWithWriteBack();
    const FileId other = DriverFile(2);
    ASSERT_EQ(Write(0, 2, 1), "");
    Run(
        [&](ScriptActor&)
        {
            PutRequest request;
            request.fileId = other;
            request.blocks.push_back(MakeBlock(7, 1));
            cache->Update(&request);
        });
    // Block 0's put waits at the gate; block 1's and the other file's answer first.
    backend->gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    backend->holdPuts = {0};
    std::future<void> flush =
        StartOn(host, [&](ScriptActor&) { EXPECT_EQ(ThrownMessage([&] { cache->FlushAll(); }), NOTHING_THROWN); });
    // The host has handled both answers; only block 0's put is still out.
    RunHostUntil([&] { return UpdaterOnHost().GetRunningRequests() == 1; });
    Run([&](ScriptActor&) { EXPECT_EQ(Joined(nodes.applied), "2:14337; "); });
    ExternCall(MessagePriority::Normal, backend->gate, &GateBase::Open);
    flush.get();
    EXPECT_EQ(Joined(Applied()), "2:14337; 1:1; 1:2049; ");
    EXPECT_EQ(Pages(), "0 1 ");
}

TEST_F(WriteBackTest, AFailedWriteBackHoldsBackTheFilesLaterOnes)
{
    MakeWithWriteBack();
    ASSERT_EQ(Write(0, 2, 1), "");
    backend->gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    backend->holdPuts = {0};
    backend->failPuts = {0};
    std::future<void> flush = StartOn(host,
                                      [&](ScriptActor&)
                                      {
                                          // The failure names its cause: the block, the file and what the stage below
                                          // said.
                                          EXPECT_EQ(ThrownMessage([&] { cache->FlushAll(); }),
                                                    "Cache failed to flush: the write-back of block 0 of file " +
                                                        ToString(file) + " failed below: put failed below.");
                                      });
    // Block 1's put succeeded below while block 0's still runs; then block 0's fails.
    RunHostUntil([&] { return UpdaterOnHost().GetRunningRequests() == 1; });
    ExternCall(MessagePriority::Normal, backend->gate, &GateBase::Open);
    flush.get();
    // Block 1 applied nothing: its operation must not reach the file before block 0's.
    EXPECT_EQ(Joined(Applied()), "");
    EXPECT_EQ(Pages(), "0* 1* ");
    backend->failPuts.clear();
    EXPECT_EQ(FlushAll(), NOTHING_THROWN);
    EXPECT_EQ(Joined(Applied()), "1:1; 1:2049; ");
    EXPECT_EQ(Pages(), "0 1 ");
}

TEST_F(WriteBackTest, RequestLimitPausesAndResumes)
{
    struct Case
    {
        uint32_t putLimit;
        uint32_t requests;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 10}, {7, 70}, {64, 640}, {65, 640}, {700, 700}})
        EXPECT_EQ(CacheUpdater::RequestsFor(c.putLimit), c.requests) << c.putLimit;

    MakeWithWriteBack();
    LogCapture log("DataCache");
    Run(
        [&](ScriptActor&)
        {
            cache->SetBackendPutLimit(0);
            cache->SetBackendPutLimit(0);
            EXPECT_EQ(UpdaterOnHost().GetRequestsLimit(), 0u);
            cache->SetBackendPutLimit(7);
            EXPECT_EQ(UpdaterOnHost().GetRequestsLimit(), 70u);
        });
    EXPECT_EQ(log.Count("Cache updates paused."), 1u);
    EXPECT_EQ(log.Count("Cache updates resumed."), 1u);
}

TEST_F(WriteBackTest, PassesAreScheduledOnceAndRepeatWhileDirtyDataIsLeft)
{
    MakeWithWriteBack();
    Run([&](ScriptActor&) { helper.RunPending(); });
    helper.delays.clear();
    ASSERT_EQ(Write(0, 1, 1), "");
    ASSERT_EQ(Write(1, 2, 1), "");
    Run(
        [&](ScriptActor&)
        {
            // Two writes, one delayed pass; immediate passes only one at a time.
            EXPECT_EQ(helper.delays, std::vector<int64_t>{500});
            UpdaterOnHost().ScheduleUpdates(true);
            UpdaterOnHost().ScheduleUpdates(true);
            EXPECT_EQ(helper.delays, (std::vector<int64_t>{500, 0}));
            // The pages are younger than the upload delay: the passes leave them and ask for another.
            helper.RunPending();
            EXPECT_EQ(helper.delays.back(), 500);
        });
    EXPECT_EQ(Pages(), "0* 1* ");
    EXPECT_EQ(FlushAll(), NOTHING_THROWN);
    Run(
        [&](ScriptActor&)
        {
            const size_t before = helper.delays.size();
            helper.RunPending();
            // Nothing dirty is left: no further pass.
            EXPECT_EQ(helper.delays.size(), before);
        });
}

TEST_F(WriteBackTest, FlushesWithWriteBackOff)
{
    MakeWithWriteBack();
    ASSERT_EQ(Write(0, 2, 1), "");
    Run(
        [&](ScriptActor&)
        {
            cache->DisableBackendWrites();
            // Dirty data cannot be written: a failed flush, never a flushed cache.
            EXPECT_EQ(ThrownMessage([&] { cache->FlushAll(); }), "Cache failed to flush: write-back is disabled.");
            EXPECT_EQ(ThrownMessage([&] { UpdaterOnHost().Flush(file); }), "Object flushing is disabled");
        });
    EXPECT_EQ(Joined(TakeJournal()), "");
    Run([&](ScriptActor&) { cache->EnableBackendWrites(); });
    EXPECT_EQ(FlushAll(), NOTHING_THROWN);
    Run([&](ScriptActor&) { EXPECT_EQ(ThrownMessage([&] { UpdaterOnHost().Flush(file); }), NOTHING_THROWN); });
}

// A file's flush waits for the pages dirtied before the call only: a writer going on meanwhile does not
// keep it waiting.
TEST_F(WriteBackTest, AFileFlushEndsOnceThePagesDirtiedBeforeItAreWrittenUnderAWriter)
{
    MakeWithWriteBack();
    Run([&](ScriptActor&) { helper.RunPending(); });
    ASSERT_EQ(Write(0, 1, 1), "");
    std::string outcome = "not ended", pagesAtEnd;
    std::future<void> flush = StartOn(host,
                                      [&](ScriptActor&)
                                      {
                                          outcome = ThrownMessage([&] { UpdaterOnHost().Flush(file); });
                                          pagesAtEnd = PagesOnHost();
                                      });
    ASSERT_EQ(Write(1, 2, 1), "");
    Run([&](ScriptActor&) { helper.RunPending(); });
    ASSERT_EQ(flush.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    flush.get();
    EXPECT_EQ(outcome, NOTHING_THROWN);
    EXPECT_EQ(pagesAtEnd, "0 1* ");
    EXPECT_EQ(Joined(TakeJournal()), "put 1 0; ");
}

// A flush interrupted by disabling write-back fails; once write-back is on again a new flush waits for
// its own write-back and never joins the ended one.
TEST_F(WriteBackTest, AFlushAfterAnInterruptedOneWaitsForItsOwnWriteBack)
{
    MakeWithWriteBack();
    Run([&](ScriptActor&) { helper.RunPending(); });
    ASSERT_EQ(Write(0, 1, 1), "");
    std::string first = "not ended";
    std::future<void> interrupted =
        StartOn(host, [&](ScriptActor&) { first = ThrownMessage([&] { UpdaterOnHost().Flush(file); }); });
    Run([&](ScriptActor&) { cache->DisableBackendWrites(); });
    ASSERT_EQ(interrupted.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(first, "Object flushing was interrupted: write-back was disabled");
    Run([&](ScriptActor&)
        { EXPECT_EQ(ThrownMessage([&] { UpdaterOnHost().Flush(file); }), "Object flushing is disabled"); });
    Run([&](ScriptActor&) { cache->EnableBackendWrites(); });
    std::string second = "not ended", pagesAtEnd;
    std::future<void> flush = StartOn(host,
                                      [&](ScriptActor&)
                                      {
                                          second = ThrownMessage([&] { UpdaterOnHost().Flush(file); });
                                          pagesAtEnd = PagesOnHost();
                                      });
    Run([&](ScriptActor&) { helper.RunPending(); });
    ASSERT_EQ(flush.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(second, NOTHING_THROWN);
    EXPECT_EQ(pagesAtEnd, "0 ");
}
