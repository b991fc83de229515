#include <gtest/gtest.h>

#include <Poco/URI.h>

#include <sstream>

#include "Actors/ActorNames.h"
#include "Actors/ExternalQuery.h"
#include "Actors/MethodCallMessage.h"
#include "Actors/PriorityMailbox.h"
#include "Actors/Query.h"
#include "Actors/RemoteActorRef.h"
#include "Actors/ThreadPool.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/LogCapture.h"

#include <future>
#include <pthread.h>
#include <sys/wait.h>
#include <system_error>

namespace
{
struct Calc
{
    virtual ~Calc() = default;
    virtual int Add(int a, const int& b) { return a + b; }
    virtual std::string Name() const { return "calc"; }
    virtual size_t Take(std::unique_ptr<std::string> text) { return text->size(); }
};

class CountingRef : public ActorRefBase
{
public:
    void Tell(std::unique_ptr<Message> message, ActorHostBase*) override
    {
        ++told;
        last = std::move(message);
    }
    std::string GetName() const override { return "counting"; }
    ActorState GetState() const override { return ActorState::RUNNING; }
    int told = 0;
    std::unique_ptr<Message> last;
};
} // namespace

TEST(MessagesTest, PriorityTables)
{
    const std::vector<std::pair<int, int>> higher = {{-5, 0}, {0, 5}, {5, 10}, {10, 10}, {7, 5}, {-100, 5}};
    for (const auto& [in, out] : higher)
        EXPECT_EQ(static_cast<int>(GetHigherPriority(static_cast<MessagePriority>(in))), out) << in;

    EXPECT_EQ(StopMessage(MessagePriority::Low).GetPriority(), MessagePriority::Low);
    EXPECT_EQ(StartMessage().GetPriority(), MessagePriority::Critical);

    const std::vector<std::pair<int, int>> queues = {{10, 0}, {6, 0},  {127, 0}, {5, 1},  {1, 1},
                                                     {0, 2},  {-4, 2}, {-5, 3},  {-6, 3}, {-128, 3}};
    for (const auto& [priority, queue] : queues)
        EXPECT_EQ(PriorityMailbox::QueueOf(static_cast<MessagePriority>(priority)), queue) << priority;

    std::ostringstream names;
    for (int state : {0, 1, 2, 3, 4, 5, 9})
        names << static_cast<ActorState>(state) << ",";
    EXPECT_EQ(names.str(), "UNDEFINED,INITIAL,STARTING,RUNNING,STOPPING,STOPPED,UNDEFINED,");
}

TEST(MessagesTest, ThreadCountRule)
{
    const ThreadingConfig config{4, 16, 80};
    const std::vector<std::pair<unsigned, unsigned>> cases = {{0, 4},  {1, 4},   {2, 4},   {8, 6},
                                                              {12, 9}, {24, 16}, {32, 16}, {64, 16}};
    for (const auto& [hardware, threads] : cases)
        EXPECT_EQ(ThreadPool::ComputeThreadCount(0, config, hardware), threads) << hardware;
    EXPECT_EQ(ThreadPool::ComputeThreadCount(1, config, 64), 1u);
    ThreadPool pool(1, config);
    EXPECT_EQ(pool.GetThreadCount(), 1u);
    pool.Stop();
    pool.Stop();
}

// A process whose threads cannot get a stack: the pool reports the failure as a system error with the
// text "thread constructor failed", logs it, and leaves no worker behind.
VELOR_TEST_CHILD(PoolWithoutThreads)
{
    LogCapture log("", LogLevel::Error);
    pthread_attr_t normal;
    pthread_getattr_default_np(&normal);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // No stack of this size can be mapped, so every new thread fails to start.
    pthread_attr_setstacksize(&attributes, size_t(1) << 60);
    pthread_setattr_default_np(&attributes);
    try
    {
        ThreadPool pool(3, ThreadingConfig{});
        ReportToParent("started " + std::to_string(pool.GetThreadCount()));
    }
    catch (const std::system_error& e)
    {
        ReportToParent(std::string("system_error ") + e.what());
    }
    catch (const std::exception& e)
    {
        ReportToParent(std::string("exception ") + e.what());
    }
    pthread_setattr_default_np(&normal);
    for (const auto& text : log.Texts())
        ReportToParent("logged " + text);
    return 0;
}

TEST(MessagesTest, ThreadsThatCannotStartFailThePool)
{
    ChildProcess child("PoolWithoutThreads");
    const auto reports = child.Drain(std::chrono::seconds(60));
    ASSERT_EQ(reports.size(), 2u) << ::testing::PrintToString(reports);
    EXPECT_EQ(reports[0].rfind("system_error thread constructor failed", 0), 0u) << reports[0];
    EXPECT_EQ(reports[1].rfind("logged ThreadPool initialization failed with: thread constructor failed", 0), 0u)
        << reports[1];
    const auto status = child.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(MessagesTest, MethodCallsCopyArguments)
{
    Calc calc;
    int b = 2;
    auto add = MakeMethodCall(MessagePriority::High, &Calc::Add, 40, b);
    b = 100;
    EXPECT_EQ(add->GetPriority(), MessagePriority::High);
    EXPECT_EQ(add->GetInterface(), typeid(Calc));
    EXPECT_EQ(add->DoCallMethod(&calc)->Get(), 42);
    EXPECT_EQ(MakeMethodCall(MessagePriority::Normal, &Calc::Name)->DoCallMethod(&calc)->Get(), "calc");
    auto take = MakeMethodCall(MessagePriority::Normal, &Calc::Take, std::make_unique<std::string>("abc"));
    EXPECT_EQ(take->DoCallMethod(&calc)->Get(), 3u);
}

TEST(MessagesTest, QueriesAndFutures)
{
    auto target = std::make_shared<CountingRef>();
    auto sender = std::make_shared<CountingRef>();
    auto query = std::make_unique<Query<int>>(std::weak_ptr<ActorRefBase>(sender),
                                              MakeMethodCall(MessagePriority::High, &Calc::Add, 1, 2),
                                              std::make_unique<Promise<int>>(std::weak_ptr<ActorRefBase>(target)));
    auto future = query->GetTypedFuture();
    EXPECT_EQ(query->GetPriority(), MessagePriority::High);
    EXPECT_EQ(query->GetPromise()->GetPriority(), MessagePriority::Critical);
    EXPECT_EQ(future->GetPriority(), MessagePriority::High);
    EXPECT_TRUE(query->IsOwnedBy(sender));
    EXPECT_FALSE(query->IsOwnedBy(target));

    query->Answer(std::make_unique<ResultMessage<int>>(3), nullptr);
    query->Answer(std::make_unique<ResultMessage<int>>(4), nullptr);
    EXPECT_EQ(sender->told, 1) << "answered twice";
    EXPECT_TRUE(future->IsReady());
    try
    {
        future->Get();
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Future<T>::Get called before the future is ready.");
    }
    future->SetDelivered();
    EXPECT_EQ(future->Get(), 3);

    auto question = query->GetQuestion();
    EXPECT_EQ(query->GetPriority(), MessagePriority::Normal);

    // A query whose sender is gone at construction has no sender; answering tells nobody.
    std::weak_ptr<ActorRefBase> gone;
    {
        auto temporary = std::make_shared<CountingRef>();
        gone = temporary;
    }
    Query<void> orphan(gone, MakeMethodCall(MessagePriority::Normal, &Calc::Name),
                       std::make_unique<Promise<void>>(std::weak_ptr<ActorRefBase>(target)));
    EXPECT_FALSE(orphan.IsOwnedBy(gone));
    orphan.Reject(std::make_exception_ptr(MakeExceptionWrapper(InvalidArgumentException(), "f", "file", 1)));
    auto failed = orphan.GetTypedFuture();
    failed->SetDelivered();
    EXPECT_THROW(failed->Get(), InvalidArgumentException);

    ExternalQuery<int> external(MakeMethodCall(MessagePriority::Low, &Calc::Add, 1, 1));
    EXPECT_FALSE(external.IsOwnedBy(sender));
    EXPECT_EQ(external.GetPriority(), MessagePriority::Low);
}

TEST(MessagesTest, CancelAfterTargetIsGoneSendsNothing)
{
    std::shared_ptr<FutureMessage> future;
    auto target = std::make_shared<CountingRef>();
    future = std::make_shared<FutureMessage>(target);
    future->Cancel();
    EXPECT_EQ(target->told, 1);
    EXPECT_NE(dynamic_cast<CancelMessage*>(target->last.get()), nullptr);
    auto orphan = std::make_shared<FutureMessage>(std::weak_ptr<ActorRefBase>());
    orphan->Cancel();
}

TEST(MessagesTest, NamesAndRemoteReferences)
{
    EXPECT_EQ(MakeRemoteActorName("abc", "Store", "actor.tcp"), "actor.tcp://abc/abc/Store");
    EXPECT_EQ(MakeDirectServerActorName("abc", "Store"), "actor.direct://local/abc/Store");
    class Remote : public RemoteActorRef
    {
    public:
        using RemoteActorRef::RemoteActorRef;
        void Tell(std::unique_ptr<Message>, ActorHostBase*) override {}
    };
    Remote remote(Poco::URI("actor.tcp://abc/abc/Store"));
    EXPECT_EQ(static_cast<int>(remote.GetState()), 6);
    EXPECT_EQ(remote.GetName(), "actor.tcp://abc/abc/Store");
}

TEST(MessagesTest, PendingTimersOfAStoppedPoolAreDestroyedUnrun)
{
    auto alive = std::make_shared<int>(0);
    bool ran = false;
    {
        ThreadPool pool(1, ThreadingConfig{});
        pool.EnqueueAfter([alive, &ran] { ran = true; }, std::chrono::hours(1));
        std::promise<void> soon;
        pool.EnqueueAfter([&soon] { soon.set_value(); }, std::chrono::milliseconds(-5));
        soon.get_future().wait();
        EXPECT_EQ(alive.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(alive.use_count(), 1);
}
