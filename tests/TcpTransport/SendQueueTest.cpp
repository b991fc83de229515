// The send queue's weighted turns against a plain model, and the body compressor's rules and counters.

#include <deque>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Actors/Prioritizer/MessagePriorityQueue.h"
#include "Actors/TcpTransport/TcpMessage.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Common/Exception/CommonExceptions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestSeed.h"

namespace
{

struct Item
{
    int8_t priority;
    int id;
};

// The turn rule written out plainly: which level the next pop takes, given which levels hold elements.
struct TurnModel
{
    int highCredit = 5;
    int normalCredit = 5;
    std::deque<int> levels[3]; // 0 low, 1 normal, 2 high

    static int LevelOf(int priority) { return priority <= -5 ? 0 : (priority <= 0 ? 1 : 2); }

    int Pop()
    {
        const auto take = [this](int level)
        {
            const int id = levels[level].front();
            levels[level].pop_front();
            return id;
        };
        const bool high = !levels[2].empty(), normal = !levels[1].empty(), low = !levels[0].empty();
        if (high)
        {
            if (highCredit > 0)
            {
                --highCredit;
                return take(2);
            }
            if (normal && normalCredit > 0)
            {
                --normalCredit;
                highCredit = 5;
                return take(1);
            }
            if (normal)
                normalCredit = 5;
            if (low)
            {
                highCredit = 5;
                return take(0);
            }
            highCredit = 4;
            return take(2);
        }
        if (normal)
        {
            if (normalCredit > 0)
            {
                --normalCredit;
                return take(1);
            }
            if (low)
            {
                normalCredit = 5;
                return take(0);
            }
            normalCredit = 4;
            return take(1);
        }
        return take(0);
    }
};

TEST(SendQueueTest, AllLevelsBusyGiveThirtyFiveOneInEveryThirtySix)
{
    MessagePriorityQueue<Item*> queue;
    std::vector<Item> items;
    items.reserve(300);
    for (int i = 0; i < 100; ++i)
        for (int8_t p : {int8_t(10), int8_t(0), int8_t(-5)})
            items.push_back({p, i});
    for (auto& item : items)
        queue.PushBack(&item);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 72; ++i)
        ++counts[TurnModel::LevelOf(queue.PopFront()->priority)];
    EXPECT_EQ(counts[2], 60);
    EXPECT_EQ(counts[1], 10);
    EXPECT_EQ(counts[0], 2);
}

TEST(SendQueueTest, PushFrontGoesToTheHeadOfItsLevelOnly)
{
    MessagePriorityQueue<Item*> queue;
    Item a{5, 1}, b{10, 2}, handedBack{5, 3}, normal{-4, 4}, low{-5, 5};
    queue.PushBack(&a);
    queue.PushBack(&b);
    queue.PushBack(&normal);
    queue.PushBack(&low);
    queue.PushFront(&handedBack);
    EXPECT_EQ(queue.PopFront()->id, 3);
    EXPECT_EQ(queue.PopFront()->id, 1);
    EXPECT_EQ(queue.PopFront()->id, 2);
    EXPECT_EQ(queue.normal.size(), 1u);
    EXPECT_EQ(queue.low.size(), 1u);
    EXPECT_EQ(queue.PopFront()->id, 4);
    EXPECT_EQ(queue.PopFront()->id, 5);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_THROW(queue.PopFront(), InternalErrorException);
}

TEST(SendQueueTest, RandomPushesAndPopsFollowTheModel)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << " (VELOR_SEED repeats it)" << std::endl;
    std::mt19937_64 random(seed);
    MessagePriorityQueue<Item*> queue;
    TurnModel model;
    std::deque<Item> storage;
    const int8_t priorities[] = {-128, -6, -5, -4, 0, 1, 5, 10, 127};
    for (int step = 0; step < 20000; ++step)
    {
        const int what = static_cast<int>(random() % 10);
        if (what < 5 || queue.IsEmpty())
        {
            storage.push_back({priorities[random() % 9], step});
            Item* item = &storage.back();
            const int level = TurnModel::LevelOf(item->priority);
            if (what == 0)
            {
                queue.PushFront(item);
                model.levels[level].push_front(step);
            }
            else
            {
                queue.PushBack(item);
                model.levels[level].push_back(step);
            }
        }
        else
        {
            ASSERT_EQ(queue.PopFront()->id, model.Pop()) << "seed " << seed << " step " << step;
            ASSERT_EQ(queue.highCredit, model.highCredit) << "seed " << seed << " step " << step;
            ASSERT_EQ(queue.normalCredit, model.normalCredit) << "seed " << seed << " step " << step;
        }
        ASSERT_EQ(queue.Size(), model.levels[0].size() + model.levels[1].size() + model.levels[2].size());
    }
}

std::unique_ptr<TcpActorMessage> FrameWithBody(const std::string& body)
{
    auto frame = std::make_unique<TcpActorMessage>();
    frame->typeId = 10;
    frame->bodyBuffer = std::make_unique<MutableBuffer>(body.data(), body.size());
    frame->bodyLength = body.size();
    return frame;
}

std::string Body(const TcpMessage& frame)
{
    return std::string(frame.bodyBuffer->Data(), frame.bodyLength);
}

TEST(SendQueueTest, CompressorReplacesOnlyShorterBodiesAndCountsBothWays)
{
    TcpMessageCompressor compressor(std::make_unique<Lz4Compressor>(1), true);
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "metadata record " + std::to_string(i % 10) + ";";
    auto frame = FrameWithBody(text);
    ASSERT_TRUE(compressor.CompressMessage(frame.get()));
    EXPECT_EQ(frame->uncompressedLength, text.size());
    EXPECT_LT(frame->bodyLength, text.size());
    EXPECT_EQ(compressor.totalBytesOut, text.size());
    EXPECT_EQ(compressor.uncompressedBytesOut, text.size());
    EXPECT_EQ(compressor.compressedBytesOut, frame->bodyLength);

    // On the wire the compressed length travels as option 3.
    frame->EncodeHeaders();
    EXPECT_EQ(frame->optHeaderLength, 8u);
    const uint64_t compressed = frame->bodyLength;
    ASSERT_TRUE(compressor.DecompressMessage(frame.get()));
    EXPECT_EQ(Body(*frame), text);
    EXPECT_EQ(frame->uncompressedLength, 0u);
    EXPECT_EQ(compressor.compressedBytesIn, compressed);
    EXPECT_EQ(compressor.uncompressedBytesIn, text.size());
    EXPECT_EQ(compressor.totalBytesIn, text.size());

    // An incompressible body stays as it was; only totalBytesOut grows.
    auto random = FrameWithBody("x7#qK");
    EXPECT_FALSE(compressor.CompressMessage(random.get()));
    EXPECT_EQ(Body(*random), "x7#qK");
    EXPECT_EQ(random->uncompressedLength, 0u);
    EXPECT_EQ(compressor.totalBytesOut, text.size() + 5);
    EXPECT_EQ(compressor.compressedBytesOut, compressed);

    // Disabled: nothing outgoing is touched or counted; incoming compressed frames are still restored.
    TcpMessageCompressor off(std::make_unique<Lz4Compressor>(1), false);
    auto plain = FrameWithBody(text);
    EXPECT_FALSE(off.CompressMessage(plain.get()));
    EXPECT_EQ(off.totalBytesOut, 0u);
    auto incoming = FrameWithBody(text);
    ASSERT_TRUE(compressor.CompressMessage(incoming.get()));
    ASSERT_TRUE(off.DecompressMessage(incoming.get()));
    EXPECT_EQ(Body(*incoming), text);
    auto uncompressed = FrameWithBody("abc");
    ASSERT_TRUE(off.DecompressMessage(uncompressed.get()));
    EXPECT_EQ(off.totalBytesIn, text.size() + 3);
}

TEST(SendQueueTest, CompressorRefusesGarbledAndOversizedBodiesUnchanged)
{
    TcpMessageCompressor compressor(std::make_unique<Lz4Compressor>(1), true);
    struct Case
    {
        const char* name;
        std::string body;
        uint64_t uncompressedLength;
    };
    const std::vector<Case> cases = {
        {"not an LZ4 block", std::string("\xff\xff\xff\xff garbage", 12), 100},
        {"a block shorter than announced", "", 0},
        {"above the body limit", "abc", TcpMessage::MAX_BODY_LENGTH + 1},
        {"at 4 GiB", "abc", 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        uint64_t announced = c.uncompressedLength;
        if (body.empty())
        {
            // A real block of 300 bytes announced as 400.
            auto real = FrameWithBody(std::string(300, 'a'));
            ASSERT_TRUE(compressor.CompressMessage(real.get()));
            body = Body(*real);
            announced = 400;
        }
        auto frame = FrameWithBody(body);
        frame->uncompressedLength = announced;
        const uint64_t inBefore = compressor.totalBytesIn;
        EXPECT_FALSE(compressor.DecompressMessage(frame.get()));
        EXPECT_EQ(Body(*frame), body);
        EXPECT_EQ(frame->uncompressedLength, announced);
        EXPECT_EQ(compressor.totalBytesIn, inBefore);

        // The receiving host drops such a frame with one line naming the peer.
        LogCapture log("Tcp.Host", LogLevel::Error);
        std::unique_ptr<TcpMessage> received = std::move(frame);
        EXPECT_FALSE(compressor.DecompressOrDrop(received, RemoteTcpEndpoint("hub.test:8910", {}), log.GetLogger()));
        EXPECT_FALSE(received);
        EXPECT_EQ(log.Count("Unable to convert the incoming message from hub.test:8910"), 1u) << log.All();
    }
    std::unique_ptr<TcpMessage> sound = FrameWithBody("plain");
    LogCapture quiet("Tcp.Host", LogLevel::Error);
    EXPECT_TRUE(compressor.DecompressOrDrop(sound, RemoteTcpEndpoint(), quiet.GetLogger()));
    EXPECT_EQ(Body(*sound), "plain");
    EXPECT_TRUE(quiet.Texts().empty());
}

} // namespace
