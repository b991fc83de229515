#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Actors/PriorityMailbox.h"

namespace
{
class Tagged : public Message
{
public:
    explicit Tagged(int priority) : m_priority(priority) {}
    MessagePriority GetPriority() const override { return static_cast<MessagePriority>(m_priority); }
    int Queue() const { return PriorityMailbox::QueueOf(GetPriority()); }

private:
    int m_priority;
};

// Pushes `count` messages of each priority (in that order) and pulls `pulls`; returns the queue of each.
std::vector<int> Pattern(const std::vector<std::pair<int, int>>& pushes, size_t pulls)
{
    PriorityMailbox mailbox;
    for (const auto& [priority, count] : pushes)
        for (int i = 0; i < count; ++i)
            mailbox.PushMessage(std::make_unique<Tagged>(priority));
    std::vector<int> order;
    for (size_t i = 0; i < pulls; ++i)
    {
        auto message = mailbox.PullMessage();
        if (!message)
            break;
        order.push_back(static_cast<Tagged*>(message.get())->Queue());
    }
    return order;
}
} // namespace

TEST(MailboxTest, WeightedRotation)
{
    struct Case
    {
        std::vector<std::pair<int, int>> pushes;
        size_t pulls;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {{{10, 30}, {5, 30}, {0, 30}, {-5, 30}}, 27, {0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0,
                                                      1, 0, 0, 2, 0, 0, 1, 0, 0, 1, 0, 0, 3}},
        {{{10, 5}, {-5, 5}}, 10, {0, 0, 3, 0, 0, 3, 0, 3, 3, 3}},
        {{{10, 20}, {0, 20}}, 16, {0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 2, 0, 0}},
        {{{0, 3}}, 5, {2, 2, 2}},
        {{{0, 100}, {10, 1}}, 1, {0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pattern(c.pushes, c.pulls), c.expected);

    // Over 40 pulls with every queue full: 27, 9, 3 and 1.
    auto long_run = Pattern({{10, 100}, {5, 100}, {0, 100}, {-5, 100}}, 40);
    std::vector<int> counts(4);
    for (int q : long_run)
        ++counts[q];
    EXPECT_EQ(counts, (std::vector<int>{27, 9, 3, 1}));
}

TEST(MailboxTest, EmptyPullKeepsCredits)
{
    PriorityMailbox mailbox;
    EXPECT_EQ(mailbox.PullMessage(), nullptr);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(mailbox.GetCredit(q), 2);
    EXPECT_FALSE(mailbox.HasMoreMessages());
}

// Pushes from many threads at once, pulled while they go on: each thread's messages come out in the order
// it pushed them, and messages pushed before a pull are seen by it.
TEST(MailboxTest, ConcurrentPushesKeepEachPushersOrder)
{
    class Numbered : public Message
    {
    public:
        Numbered(int pusher, int number) : pusher(pusher), number(number) {}
        int pusher;
        int number;
    };
    PriorityMailbox mailbox;
    constexpr int pushers = 4;
    constexpr int perPusher = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < pushers; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < perPusher; ++i)
                    mailbox.PushMessage(std::make_unique<Numbered>(t, i));
            });
    std::vector<int> next(pushers, 0);
    int outOfOrder = 0;
    for (int pulled = 0; pulled < pushers * perPusher;)
    {
        if (auto message = mailbox.PullMessage())
        {
            auto* numbered = static_cast<Numbered*>(message.get());
            if (numbered->number != next[numbered->pusher]++)
                ++outOfOrder;
            ++pulled;
        }
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_FALSE(mailbox.HasMoreMessages());
    mailbox.PushMessage(std::make_unique<Tagged>(0));
    EXPECT_TRUE(mailbox.HasMoreMessages());
    EXPECT_NE(mailbox.PullMessage(), nullptr);
    EXPECT_FALSE(mailbox.HasMoreMessages());
}

TEST(MailboxTest, ConcurrentPushersLoseNothing)
{
    PriorityMailbox mailbox;
    constexpr int perThread = 5000;
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t)
        pushers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                    mailbox.PushMessage(std::make_unique<Tagged>((t % 4) * 5 - 5));
            });
    std::atomic<bool> done{false};
    int pulled = 0;
    std::thread puller(
        [&]
        {
            while (!done || mailbox.HasMoreMessages())
                if (mailbox.PullMessage())
                    ++pulled;
        });
    for (auto& t : pushers)
        t.join();
    done = true;
    puller.join();
    EXPECT_EQ(pulled, 4 * perThread);
}
