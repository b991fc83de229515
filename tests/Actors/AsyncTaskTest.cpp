// AsyncTask: a worker thread settles the future of the resumable actor that made the task.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "Actors/AsyncTask.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
class AsyncTaskTest : public ::testing::Test
{
protected:
    ActorSystem system;
    ActorRef script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};
} // namespace

TEST_F(AsyncTaskTest, WorkerThreadsSettleTheCallingActorsFuture)
{
    RunOn(script,
          [&](ScriptActor& self)
          {
              auto value = std::make_shared<AsyncTask<std::string>>();
              std::thread completing([value] { value->Complete(std::string("from a worker")); });
              EXPECT_EQ(self.Await(value->GetFuture()), "from a worker");
              completing.join();
              EXPECT_EQ(CurrentActor(), &self); // resumed on the actor's own coroutine

              auto failing = std::make_shared<AsyncTask<int>>();
              std::thread worker(
                  [failing]
                  {
                      failing->Fail(
                          std::make_exception_ptr(MakeExceptionWrapper(IoException("worker failed"), "f", "file", 1)));
                      failing->Complete(5); // the first settlement wins
                  });
              EXPECT_EQ(ThrownMessage([&] { self.Await(failing->GetFuture()); }), "worker failed");
              worker.join();

              auto done = std::make_shared<AsyncTask<void>>();
              std::thread([done] { done->Complete(); }).join();
              self.Await(done->GetFuture());
              EXPECT_TRUE(done->GetFuture()->IsTaken());
          });
}

TEST_F(AsyncTaskTest, ATaskDroppedUnsettledFailsItsFuture)
{
    RunOn(script,
          [&](ScriptActor& self)
          {
              auto task = std::make_shared<AsyncTask<int>>();
              const FutureRef<int> future = task->GetFuture();
              std::thread([task = std::move(task)]() mutable { task.reset(); }).join();
              EXPECT_EQ(ThrownMessage([&] { self.Await(future); }), "The asynchronous task ended without a result.");
          });
    EXPECT_EQ(ThrownMessage([] { AsyncTask<int> outside; }),
              "Async/Await call outside the context of a resumable actor.");
}
