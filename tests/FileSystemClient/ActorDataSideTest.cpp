// The file system actor's data side: a flush of metadata and data waits for both stores whatever the first
// answers and reports the metadata store's failure first; the flush at stop, failing, is heard of at error
// level and the stop goes on; reads, writes and truncations reach the file store at the data priority, the
// other calls at the request's.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ActorStack.h"
#include "Common/Buffers/MutableBuffer.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;

namespace
{
bool Ready(std::future<void>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Stops the metadata store once the file system actor has started (a request has been served).
void StopMetadataStore(ActorStack& stack)
{
    stack.OnActor([] {});
    stack.system.StopActor(stack.metaStore, 60);
    stack.metaStore.reset();
}

TEST(ActorFlushTest, AFailedMetadataFlushStillWaitsForTheDataFlush)
{
    ActorStack stack;
    // The data flush is held until the test lets it go: the call must not answer before.
    stack.store->Arm({"flush-all", 1, DataPathStore::Action::Hold});
    StopMetadataStore(stack);
    std::future<void> flushed = ExternAsync(MessagePriority::Normal, stack.fs, &FileSystem::FlushAll);
    ASSERT_TRUE(stack.log.WaitFor("store held flush-all"));
    // Two round trips through the actor's mailbox: the metadata store's failure has arrived by then.
    stack.OnActor([] {});
    stack.OnActor([] {});
    EXPECT_FALSE(Ready(flushed)) << "answered before the data flush ended";
    ExternCall(MessagePriority::Normal, stack.fileStore, &DataPathControl::Release);
    EXPECT_NE(ThrownMessage([&] { flushed.get(); }), NOTHING_THROWN);
}

TEST(ActorFlushTest, ThePairedFlushReportsTheMetadataFailureFirst)
{
    std::string metadataFailure;
    {
        ActorStack stack;
        StopMetadataStore(stack);
        metadataFailure = ThrownMessage([&] { stack.Call(&FileSystem::FlushAll); });
    }
    ASSERT_NE(metadataFailure, NOTHING_THROWN);
    struct Row
    {
        bool metadataFails, dataFails;
        std::string thrown;
    };
    const std::vector<Row> rows = {
        {false, false, NOTHING_THROWN},
        {false, true, "injected flush-all failure"},
        {true, false, metadataFailure},
        {true, true, metadataFailure},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string("metadata fails ") + (row.metadataFails ? "yes" : "no") + ", data fails " +
                     (row.dataFails ? "yes" : "no"));
        ActorStack stack;
        if (row.dataFails)
            stack.store->Arm({"flush-all", 1, DataPathStore::Action::Fail});
        if (row.metadataFails)
            StopMetadataStore(stack);
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::FlushAll); }), row.thrown);
        EXPECT_EQ(stack.log.Count("store flush-all"), 1u);
    }
}

TEST(ActorFlushTest, AFailingFlushAtStopIsAnErrorAndTheStopGoesOn)
{
    ActorStack stack;
    LogCapture capture("FileSystem");
    StopMetadataStore(stack);
    stack.system.StopActor(stack.fs, 60);
    EXPECT_EQ(capture.Count("The flush at stop failed", LogLevel::Error), 1u) << capture.All();
    EXPECT_EQ(stack.log.Count("notifications stop"), 1u);
}
} // namespace

namespace
{
// The data side's calls run at the data priority (5) whatever the request's; the others at the request's.
TEST(ActorDataPriorityTest, DataCallsRunHighAndTheRestAtTheRequestsPriority)
{
    for (MessagePriority request : {MessagePriority::Low, MessagePriority::Normal, MessagePriority::Critical})
    {
        SCOPED_TRACE("request priority " + std::to_string(static_cast<int>(request)));
        ActorStack stack;
        auto call = [&](auto method, auto&&... args)
        { return ExternCall(request, stack.fs, method, std::forward<decltype(args)>(args)...); };
        const FileHandle f = call(&FileSystem::Create, FileSystem::path("f"), FileSystem::LockingOptions());
        const std::string bytes = "abc";
        call(&FileSystem::Write, FileContext(f), MemRange(bytes.data(), bytes.size()), uint64_t(0));
        MutableBuffer buffer(8);
        call(&FileSystem::Read, FileContext(f), static_cast<BasicMutableBuffer*>(&buffer), uint64_t(0));
        call(&FileSystem::SetEndOfFileById, FileContext(f), uint64_t(1));
        call(&FileSystem::FlushAll);
        call(&FileSystem::Delete, FileSystem::path("f"));
        struct Row
        {
            std::string op;
            MessagePriority expected;
        };
        const std::vector<Row> rows = {
            {"put", MessagePriority::High},
            {"get", MessagePriority::High},
            {"truncate", MessagePriority::High},
            {"create", request},
            {"flush-all", request},
            {"delete", request},
        };
        for (const Row& row : rows)
            EXPECT_EQ(stack.store->PriorityOf(row.op), std::optional<MessagePriority>(row.expected)) << row.op;
    }
}
} // namespace
