#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/NotificationEvent.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;

// A transition waits for the running operation, operations that arrive meanwhile are refused, and once
// it ends operations get in again; removal at stop refuses them for good.
TEST(CacheGuardTest, TransitionsWaitForOperationsAndRefuseNewOnes)
{
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    std::unique_ptr<CacheGuard> guard;
    std::unique_ptr<NotificationEvent> release;
    std::vector<std::string> events;
    RunOn(actor,
          [&](ScriptActor& self)
          {
              guard = std::make_unique<CacheGuard>(&self);
              release = std::make_unique<NotificationEvent>();
          });
    auto operation = StartOn(actor,
                             [&](ScriptActor&)
                             {
                                 CacheOperationGuard running(*guard);
                                 events.push_back("operation runs");
                                 release->Await();
                                 events.push_back("operation ends");
                             });
    auto transition = StartOn(actor,
                              [&](ScriptActor&)
                              {
                                  CacheStateTransitionGuard transition(*guard);
                                  events.push_back("transition runs");
                              });
    RunOn(actor,
          [&](ScriptActor&)
          {
              EXPECT_EQ(ThrownMessage([&] { CacheOperationGuard refused(*guard); }), "Cache stopping.");
              release->Signal();
          });
    operation.get();
    transition.get();
    EXPECT_THAT(events, ::testing::ElementsAre("operation runs", "operation ends", "transition runs"));
    RunOn(actor,
          [&](ScriptActor&)
          {
              {
                  CacheOperationGuard again(*guard); // a fresh count after the transition
              }
              guard->AwaitRemove();
              EXPECT_EQ(ThrownMessage([&] { CacheOperationGuard refused(*guard); }), "Cache stopping.");
              guard.reset();
              release.reset();
          });
}
