#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/FlushingState.h"
#include "BlockStore/Cache/PageRegistry.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using ::testing::ElementsAre;

namespace
{

bool Waiting(std::future<void>& waiter)
{
    return waiter.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
}

struct PageRegistryTest : ::testing::Test
{
    void Run(std::function<void(ScriptActor&)> work) { RunOn(actor, std::move(work)); }
    // A coroutine of the actor that waits for the page and then notes it; it runs up to its wait before
    // any later message of the actor.
    std::future<void> Wait(uint64_t pageId)
    {
        return StartOn(actor,
                       [this, pageId](ScriptActor&)
                       {
                           registry->AwaitReset(pageId);
                           EXPECT_FALSE(registry->Contains(pageId));
                           woken.push_back(pageId);
                       });
    }
    // Once one more message of the actor has run, every coroutine woken before it has finished.
    bool Woken(std::future<void>& waiter)
    {
        Run([](ScriptActor&) {});
        return !Waiting(waiter);
    }
    void TearDown() override
    {
        Run([&](ScriptActor&) { registry.reset(); });
    }

    std::unique_ptr<PageRegistry<FlushingState>> registry = std::make_unique<PageRegistry<FlushingState>>();
    std::vector<uint64_t> woken;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};

} // namespace

// A reset wakes the waiters of the pages it resets and no others; a waiter that finds its page set again
// by the time it runs waits on; a page without an entry is not waited for.
TEST_F(PageRegistryTest, ResetWakesTheWaitersOfItsPages)
{
    std::vector<uint64_t> told;
    Run(
        [&](ScriptActor&)
        {
            registry->SetChangeCallback([&](uint64_t pageId) { told.push_back(pageId); });
            registry->Set(1, FlushingState::Flushing);
            registry->Set(2, FlushingState::Flushing);
            registry->AwaitReset(9);
        });
    std::future<void> first = Wait(1);
    std::future<void> second = Wait(2);
    std::future<void> again = Wait(1);
    Run([&](ScriptActor&) { registry->ResetState(std::vector<uint64_t>{1, 7}); });
    EXPECT_TRUE(Woken(first));
    EXPECT_TRUE(Woken(again));
    EXPECT_TRUE(Waiting(second));

    Run(
        [&](ScriptActor&)
        {
            registry->ResetState(std::vector<uint64_t>{2});
            registry->Set(2, FlushingState::FlushingModified);
        });
    EXPECT_FALSE(Woken(second));
    Run([&](ScriptActor&) { registry->Remove(2); });
    EXPECT_TRUE(Woken(second));
    EXPECT_THAT(woken, ElementsAre(1, 1, 2));
    EXPECT_THAT(told, ElementsAre(1, 2, 2));
}

// Pages in use are waited for the same way: the guard letting them go wakes their waiters.
TEST_F(PageRegistryTest, GuardReleaseWakesWaitersAndADestroyedRegistryFailsThem)
{
    PageRegistry<bool> inUse;
    std::unique_ptr<PagesInUseGuard> guard;
    Run(
        [&](ScriptActor&)
        {
            guard = std::make_unique<PagesInUseGuard>(inUse);
            guard->Add(4);
            guard->Add(5);
        });
    std::future<void> four = StartOn(actor, [&](ScriptActor&) { inUse.AwaitReset(4); });
    std::future<void> five = StartOn(actor, [&](ScriptActor&) { inUse.AwaitReset(5); });
    Run(
        [&](ScriptActor&)
        {
            PageDescriptor page;
            page.pageId = 4;
            guard->RemovePage(page);
        });
    EXPECT_TRUE(Woken(four));
    EXPECT_TRUE(Waiting(five));
    Run([&](ScriptActor&) { guard.reset(); });
    EXPECT_TRUE(Woken(five));

    // Waiters of a registry that goes away fail instead of waiting for ever.
    std::string thrown;
    Run([&](ScriptActor&) { registry->Set(3, FlushingState::Flushing); });
    std::future<void> stranded =
        StartOn(actor, [&](ScriptActor&) { thrown = ThrownMessage([&] { registry->AwaitReset(3); }); });
    Run([&](ScriptActor&) { registry.reset(); });
    ASSERT_TRUE(Woken(stranded));
    EXPECT_EQ(thrown, "Cache stopping.");
}
