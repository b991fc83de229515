#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "ActorTestUtils.h"
#include "Actors/ActorStoppedException.h"

namespace
{
class NodeBase
{
public:
    virtual ~NodeBase() = default;
    // Sum of the indexes of `depth` nodes, each asked by the previous one.
    virtual int Chain(int depth) = 0;
    // Sleeps a little, then answers.
    virtual int Slow(int value) = 0;
};

class NodeActor : public CallableActor<NodeBase>
{
public:
    NodeActor(int index, std::vector<ActorRef>* peers, std::atomic<int>* invocations)
        : m_index(index), m_peers(peers), m_invocations(invocations)
    {
    }
    int Chain(int depth) override
    {
        ++*m_invocations;
        if (depth <= 1)
            return m_index;
        const ActorRef& next = (*m_peers)[(m_index + 1) % m_peers->size()];
        return m_index + Await(MessagePriority::Normal, next, &NodeBase::Chain, depth - 1);
    }
    int Slow(int value) override
    {
        for (int i = 0; i < 3; ++i)
            AwaitFor(1);
        return value;
    }

private:
    int m_index;
    std::vector<ActorRef>* m_peers;
    std::atomic<int>* m_invocations;
};

int Expected(int start, int depth, int count)
{
    int sum = 0;
    for (int i = 0; i < depth; ++i)
        sum += (start + i) % count;
    return sum;
}
} // namespace

TEST(StressTest, ActorsAndOutsideThreadsCallEachOther)
{
    constexpr int nodes = 16;
    constexpr int threads = 6;
    constexpr int callsPerThread = 150;
    std::atomic<int> invocations{0};
    std::vector<ActorRef> peers;
    ActorSystem system;
    for (int i = 0; i < nodes; ++i)
        peers.push_back(system.CreateActorOf("Node" + std::to_string(i),
                                             [&, i] { return new NodeActor(i, &peers, &invocations); }));
    std::atomic<int> wrong{0};
    std::atomic<long> expectedInvocations{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
        callers.emplace_back(
            [&, t]
            {
                std::mt19937 random(t);
                std::vector<std::pair<int, std::future<int>>> pending;
                for (int c = 0; c < callsPerThread; ++c)
                {
                    const int start = static_cast<int>(random() % nodes);
                    const int depth = 1 + static_cast<int>(random() % 8);
                    expectedInvocations += depth;
                    const int expected = Expected(start, depth, nodes);
                    if (c % 3 == 0)
                    {
                        if (ExternCall(MessagePriority::Normal, peers[start], &NodeBase::Chain, depth) != expected)
                            ++wrong;
                    }
                    else
                    {
                        pending.emplace_back(
                            expected, ExternAsync(MessagePriority::Normal, peers[start], &NodeBase::Chain, depth));
                    }
                }
                for (auto& [expected, future] : pending)
                    if (future.get() != expected)
                        ++wrong;
            });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(invocations.load(), expectedInvocations.load()) << "every call ran exactly once";
    system.Destroy(60);
}

TEST(StressTest, StoppingWhileCallsAreInFlight)
{
    KillHookRecorder kills;
    std::atomic<int> invocations{0};
    std::vector<ActorRef> peers;
    ActorSystem system;
    for (int i = 0; i < 4; ++i)
        peers.push_back(system.CreateActorOf("Node" + std::to_string(i),
                                             [&, i] { return new NodeActor(i, &peers, &invocations); }));
    std::vector<std::future<int>> slow;
    std::vector<std::future<int>> chains;
    for (int i = 0; i < 200; ++i)
    {
        slow.push_back(ExternAsync(MessagePriority::Normal, peers[i % 4], &NodeBase::Slow, i));
        chains.push_back(ExternAsync(MessagePriority::Normal, peers[i % 4], &NodeBase::Chain, 6));
    }
    std::thread stopper([&] { system.StopActor(peers[1], 60); });
    int answered = 0;
    int stopped = 0;
    for (auto* list : {&slow, &chains})
        for (auto& future : *list)
        {
            ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a call was lost";
            try
            {
                future.get();
                ++answered;
            }
            catch (const ActorStoppedException&)
            {
                ++stopped;
            }
        }
    stopper.join();
    EXPECT_EQ(answered + stopped, 400);
    EXPECT_GT(answered, 0);
    system.Destroy(60);
    EXPECT_TRUE(kills.Texts().empty());
}
