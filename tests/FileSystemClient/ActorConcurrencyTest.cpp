// Requests of the file system actor that meet while one of them waits for the file store: the data-path
// double holds a call until the test releases it, and the test waits for the journal line of the held
// call (and for the waiters of the namespace lock) before it sends the next request.

#include <future>

#include <gtest/gtest.h>

#include "ActorStack.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;

namespace
{
using P = FileSystem::path;
using LockingOptions = FileSystem::LockingOptions;
using GetFlags = FileSystem::GetFlags;

std::string Version(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

class ActorConcurrencyTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorConcurrencyTest() : stack(StackOptions{.version = GetParam()})
    {
        stack.Call(&FileSystemControl::IsVirtualRoot);
    }

    // Waits until `n` requests wait for the namespace lock (asking the actor, which answers between them).
    bool AwaitNamespaceWaiters(size_t n)
    {
        size_t waiting = 0;
        for (int asked = 0; waiting < n && asked < 1000000; ++asked)
            stack.OnActor([&] { waiting = stack.actor->NamespaceWaiters(); });
        return waiting >= n;
    }
    void Release() { ExternCall(MessagePriority::Normal, stack.fileStore, &DataPathControl::Release); }
    std::vector<std::string> Names(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const FsEntry& e : stack.Call(&FileSystem::ReadDir, P(dir)))
            names.push_back(e.name);
        return names;
    }

    ActorStack stack;
};

TEST_P(ActorConcurrencyTest, TwoCreatingOpensOfOnePathOpenOneFile)
{
    stack.store->Arm({"create", 1, DataPathStore::Action::Hold});
    auto open = [&] { return stack.Call(&FileSystem::Open, P("f"), DesiredAccess::Type(3), LockingOptions(), true); };
    auto first = std::async(std::launch::async, open);
    ASSERT_TRUE(stack.log.WaitFor("store held create"));
    auto second = std::async(std::launch::async, open);
    // The second open waits for the node of the first rather than open a name without one.
    const bool waited = AwaitNamespaceWaiters(1);
    Release();
    ASSERT_TRUE(waited);
    const FileHandle a = first.get();
    const FileHandle b = second.get();
    EXPECT_EQ(a.fileId, b.fileId);
    EXPECT_EQ(stack.log.Count("store create"), 1u);
    EXPECT_EQ(Names(""), std::vector<std::string>{"f"});
    stack.Call(&FileSystem::Write, FileContext(b), MemRange("xy", 2), uint64_t(0));
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("f"), GetFlags::None).size, 2u);
}

TEST_P(ActorConcurrencyTest, AnExistenceCheckDuringACreationWaitsForTheNode)
{
    stack.store->Arm({"create", 1, DataPathStore::Action::Hold});
    auto create = std::async(std::launch::async,
                             [&] { return ThrownMessage([&] { stack.Call(&FileSystem::CreateDir, P("d")); }); });
    ASSERT_TRUE(stack.log.WaitFor("store held create"));
    auto exists = std::async(std::launch::async, [&] { return stack.Call(&FileSystem::DirExists, P("d")); });
    // The check waits for the node rather than answer from a name without one.
    const bool waited = AwaitNamespaceWaiters(1);
    Release();
    ASSERT_TRUE(waited);
    EXPECT_EQ(create.get(), NOTHING_THROWN);
    EXPECT_TRUE(exists.get());
}

TEST_P(ActorConcurrencyTest, AHeldCreationKeepsTheNextCreationWaiting)
{
    stack.store->Arm({"create", 1, DataPathStore::Action::Hold});
    auto first =
        std::async(std::launch::async,
                   [&] { return ThrownMessage([&] { stack.Call(&FileSystem::Create, P("a"), LockingOptions()); }); });
    ASSERT_TRUE(stack.log.WaitFor("store held create"));
    auto second = std::async(std::launch::async,
                             [&] { return ThrownMessage([&] { stack.Call(&FileSystem::CreateDir, P("b")); }); });
    if (!AwaitNamespaceWaiters(1))
    {
        Release();
        FAIL() << "the second creation did not wait";
    }
    // Reads go on meanwhile; the second creation has not begun its node.
    EXPECT_TRUE(stack.Call(&FileSystem::ReadDir, P("")).empty());
    EXPECT_EQ(stack.log.Count("store create"), 1u);
    Release();
    EXPECT_EQ(first.get(), NOTHING_THROWN);
    EXPECT_EQ(second.get(), NOTHING_THROWN);
    std::vector<std::string> names = Names("");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST_P(ActorConcurrencyTest, AHardLinkRacingADeleteNamesNoDeletedNode)
{
    if (GetParam() < VolmarkV11)
        GTEST_SKIP() << "hard links come with V11";
    const FileHandle f = stack.Call(&FileSystem::Create, P("f"), LockingOptions());
    stack.Call(&FileSystem::Write, FileContext(f), MemRange("data", 4), uint64_t(0));
    stack.Call(&FileSystem::Close, f);
    // The delete has taken the name and waits in the node's teardown.
    stack.store->Arm({"delete", 1, DataPathStore::Action::Hold});
    auto deletion =
        std::async(std::launch::async, [&] { return ThrownMessage([&] { stack.Call(&FileSystem::Delete, P("f")); }); });
    ASSERT_TRUE(stack.log.WaitFor("store held delete"));
    auto link = std::async(std::launch::async, [&]
                           { return ThrownMessage([&] { stack.Call(&FileSystem::CreateHardLink, P("f"), P("h")); }); });
    const std::string linked = [&]
    {
        // The link either waits for the delete or has already been refused.
        for (;;)
        {
            if (link.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                return link.get();
            size_t waiting = 0;
            stack.OnActor([&] { waiting = stack.actor->NamespaceWaiters(); });
            if (waiting == 1)
                return std::string();
        }
    }();
    Release();
    EXPECT_EQ(deletion.get(), NOTHING_THROWN);
    EXPECT_EQ(linked.empty() ? link.get() : linked, "The path is invalid.");
    EXPECT_FALSE(stack.Call(&FileSystem::FileExists, P("h")));
    EXPECT_TRUE(Names("").empty());
}

TEST_P(ActorConcurrencyTest, APinDuringAHeldWriteRestartsThePinningState)
{
    const FileHandle f = stack.Call(&FileSystem::Create, P("f"), LockingOptions());
    stack.store->Arm({"put", 1, DataPathStore::Action::Hold});
    auto write =
        std::async(std::launch::async,
                   [&] {
                       return ThrownMessage(
                           [&] { stack.Call(&FileSystem::Write, FileContext(f), MemRange("data", 4), uint64_t(0)); });
                   });
    ASSERT_TRUE(stack.log.WaitFor("store held put"));
    stack.Call(&FileSystem::Pin, P("f"));
    EXPECT_EQ(stack.log.Count("pin restart"), 0u);
    Release();
    EXPECT_EQ(write.get(), NOTHING_THROWN);
    EXPECT_EQ(stack.log.Count("pin restart " + Text(f.fileId)), 1u);
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("f"), GetFlags::None).size, 4u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorConcurrencyTest, ::testing::Values(VolmarkV10, VolmarkV11), Version);
} // namespace
