#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/NotificationEvent.h"
#include "Actors/RemoveLock.h"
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

// A refused operation says why in its detail and, never counted, gives nothing back: the draining
// transition still waits for the one running operation.
TEST(CacheGuardTest, ARefusedOperationCarriesItsDetailAndReleasesNothing)
{
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    std::unique_ptr<CacheGuard> guard;
    std::unique_ptr<NotificationEvent> release;
    bool transitionRan = false;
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
                                 release->Await();
                             });
    auto transition = StartOn(actor,
                              [&](ScriptActor&)
                              {
                                  CacheStateTransitionGuard transition(*guard);
                                  transitionRan = true;
                              });
    RunOn(actor,
          [&](ScriptActor&)
          {
              try
              {
                  CacheOperationGuard refused(*guard);
                  ADD_FAILURE() << "an operation got in during a transition";
              }
              catch (const CacheStoppedException& e)
              {
                  EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), "Cache stopping.");
                  const auto* details = dynamic_cast<const ExceptionDetails*>(&e);
                  ASSERT_NE(details, nullptr);
                  EXPECT_THAT(details->GetArguments(),
                              ::testing::ElementsAre("All IO calls will be rejected during cache enable/disable."));
              }
              EXPECT_EQ(guard->GetRemoveLock().GetCount(), 1);
          });
    RunOn(actor,
          [&](ScriptActor&)
          {
              EXPECT_FALSE(transitionRan);
              release->Signal();
          });
    operation.get();
    transition.get();
    EXPECT_TRUE(transitionRan);
    RunOn(actor,
          [&](ScriptActor&)
          {
              guard->AwaitRemove();
              guard.reset();
              release.reset();
          });
}
