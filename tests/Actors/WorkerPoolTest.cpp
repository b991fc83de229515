#include <gtest/gtest.h>

#include <future>
#include <set>

#include "ActorTestUtils.h"
#include "Actors/ExecuteGuarded.h"
#include "Actors/WorkerActor.h"
#include "TestSupport/LogCapture.h"

TEST(WorkerPoolTest, RunAsyncOnWorkers)
{
    ActorSystem system;
    auto script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(script,
          [&](ScriptActor& self)
          {
              ActorSystem* actors = self.GetActorSystem();
              EXPECT_TRUE(self.Await(actors->RunAsync([] { return true; })));
              try
              {
                  self.Await(actors->RunAsync([]() -> int { VELOR_THROW(InvalidArgumentException("bad"), 1); }));
                  FAIL();
              }
              catch (const InvalidArgumentException& e)
              {
                  EXPECT_STREQ(GetExceptionInnerWhat(e), "bad");
              }
              // Two at once need two workers; a third afterwards reuses the one returned last.
              std::string firstName, secondName, thirdName;
              auto name = [](std::string* out)
              { return [out] { *out = ResumableActorHostBase::currentActor->GetHost()->GetName(); }; };
              // The first blocks its worker until the second ran, so the second cannot reuse it.
              std::promise<void> secondRan;
              std::shared_future<void> secondDone = secondRan.get_future().share();
              auto a = actors->RunAsync(
                  [&, first = name(&firstName)]
                  {
                      first();
                      secondDone.wait();
                  });
              auto b = actors->RunAsync(
                  [&, second = name(&secondName)]
                  {
                      second();
                      secondRan.set_value();
                  });
              self.Await(a);
              self.Await(b);
              self.Await(actors->RunAsync(name(&thirdName)));
              EXPECT_NE(firstName, secondName);
              EXPECT_TRUE(thirdName == firstName || thirdName == secondName);
              std::set<std::string> names{firstName, secondName};
              EXPECT_TRUE(names.count("WorkerActor1") && names.count("WorkerActor2"));
          });
}

TEST(WorkerPoolTest, GuardedExecution)
{
    LogCapture root("");
    EXPECT_FALSE(ExecuteSafe([]() -> bool { throw std::runtime_error("oops"); }));
    EXPECT_EQ(root.Count("*** oops", LogLevel::Debug), 1u);
    EXPECT_EQ(ExecuteSafe([] { return 5; }), 5);
    ExecuteSafe([] { VELOR_THROW(InternalErrorException("Internal error.")); });
    EXPECT_EQ(root.Count("InternalErrorException: ", LogLevel::Error), 1u);
    std::string handed;
    ExecuteGuarded([] { throw 1; }, [&](const std::string& text) { handed = text; }, ExceptionDetails::Detailed);
    EXPECT_EQ(handed, "*** unknown type");
    EXPECT_THROW(ExecuteGuardedAndRethrow([] { VELOR_THROW(InvalidArgumentException()); }, false),
                 InvalidArgumentException);
    EXPECT_GE(root.Count("*** Exception in ", LogLevel::Debug), 1u);
}
