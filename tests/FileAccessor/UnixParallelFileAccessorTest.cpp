#include <atomic>
#include <deque>
#include <future>
#include <random>

#include <gtest/gtest.h>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "FileAccessor/AsyncFileAccessor.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

// Records every completion: one promise per submitted I/O.
struct Completions
{
    IoCompletion Make()
    {
        promises.emplace_back(std::make_unique<std::promise<uint64_t>>());
        auto* promise = promises.back().get();
        return [promise](uint64_t bytes, std::exception_ptr error)
        {
            if (error)
                promise->set_exception(error);
            else
                promise->set_value(bytes);
        };
    }
    std::vector<std::unique_ptr<std::promise<uint64_t>>> promises;
};

std::string MakeContent(size_t size)
{
    std::string content(size, '\0');
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= size; i += 8)
    {
        const uint64_t v = random();
        std::memcpy(&content[i], &v, 8);
    }
    return content;
}

class ParallelAccessorTest : public ::testing::Test
{
protected:
    void WriteFile(const std::string& content)
    {
        auto sync = MakeFileAccessor();
        sync->Create(path);
        sync->Open(path, FileAccessMode::ReadWrite, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
        sync->Write(0, ToMemRange(content));
        sync->Close();
    }
    void Open() { accessor->Open(path, FileAccessMode::ReadWrite, IoFlushPolicy::Buffered, IoDataPolicy::Cached); }

    TempDir dir;
    std::string path = dir.File("data");
    std::unique_ptr<AsyncFileAccessor> accessor = MakeAsyncFileAccessor();
};

} // namespace

TEST_F(ParallelAccessorTest, ParallelReadsOfA64MiBFileMatch)
{
    const size_t size = 64u << 20, chunk = 1u << 20;
    const std::string content = MakeContent(size);
    WriteFile(content);
    Open();
    std::string back(size, '\0');
    std::vector<std::unique_ptr<BasicMutableBuffer>> buffers;
    std::vector<std::future<uint64_t>> futures;
    for (size_t offset = 0; offset < size; offset += chunk)
    {
        buffers.push_back(std::make_unique<BasicMutableBuffer>(MemRange(&back[offset], chunk)));
        auto promise = std::make_shared<std::promise<uint64_t>>();
        futures.push_back(promise->get_future());
        accessor->SubmitRead(offset, buffers.back().get(),
                             [promise](uint64_t bytes, std::exception_ptr error)
                             { error ? promise->set_exception(error) : promise->set_value(bytes); });
    }
    for (auto& future : futures)
        EXPECT_EQ(future.get(), chunk);
    EXPECT_TRUE(back == content);
    accessor->Close();
}

TEST_F(ParallelAccessorTest, WritesThenReadBack)
{
    WriteFile("");
    Open();
    const std::string content = MakeContent(8u << 20);
    Completions writes;
    for (size_t offset = 0; offset < content.size(); offset += 65536)
        accessor->SubmitWrite(offset, MemRange(&content[offset], 65536), writes.Make());
    for (auto& p : writes.promises)
        EXPECT_EQ(p->get_future().get(), 65536u);
    EXPECT_EQ(accessor->GetSize(), content.size());

    std::string back(100, '\0');
    BasicMutableBuffer buffer(MemRange(back.data(), back.size()));
    Completions reads;
    accessor->SubmitRead(content.size() - 50, &buffer, reads.Make()); // short read fails through the completion
    accessor->SubmitRead(content.size() + 10, &buffer, reads.Make()); // past the end gives 0
    EXPECT_THROW(reads.promises[0]->get_future().get(), IoException);
    EXPECT_EQ(reads.promises[1]->get_future().get(), 0u);
}

TEST_F(ParallelAccessorTest, RefusesIosWhenNotOpen)
{
    WriteFile("abc");
    std::string back(3, '\0');
    BasicMutableBuffer buffer(MemRange(back.data(), back.size()));
    auto expectRefused = [&]
    {
        try
        {
            accessor->SubmitRead(0, &buffer, {});
            FAIL();
        }
        catch (const IoException& e)
        {
            EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), "Cannot accept more IOs");
        }
    };
    expectRefused();
    Open();
    accessor->Close();
    expectRefused();
    Open(); // can be opened again
    Completions c;
    accessor->SubmitRead(0, &buffer, c.Make());
    EXPECT_EQ(c.promises[0]->get_future().get(), 3u);
}

TEST_F(ParallelAccessorTest, CloseAndDestructionCompleteEveryAcceptedIo)
{
    const std::string content = MakeContent(4u << 20);
    WriteFile(content);
    for (bool destroyInstead : {false, true})
    {
        accessor = MakeAsyncFileAccessor();
        Open();
        std::vector<std::string> backs(20, std::string(65536, '\0'));
        std::vector<std::unique_ptr<BasicMutableBuffer>> buffers;
        std::atomic<int> completed{0};
        for (int i = 0; i < 20; ++i)
        {
            buffers.push_back(std::make_unique<BasicMutableBuffer>(MemRange(backs[i].data(), 65536)));
            accessor->SubmitRead(i * 65536, buffers.back().get(),
                                 [&completed](uint64_t bytes, std::exception_ptr e)
                                 {
                                     if (!e && bytes == 65536)
                                         ++completed;
                                 });
        }
        if (destroyInstead)
            accessor.reset();
        else
            accessor->Close();
        EXPECT_EQ(completed.load(), 20) << (destroyInstead ? "destroy" : "close");
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(backs[i], content.substr(i * 65536, 65536));
    }
}

TEST_F(ParallelAccessorTest, SubmitRacingCloseNeverLosesACompletion)
{
    WriteFile(MakeContent(1 << 20));
    for (int round = 0; round < 20; ++round)
    {
        accessor = MakeAsyncFileAccessor();
        Open();
        std::atomic<int> accepted{0}, completed{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> submitters;
        for (int t = 0; t < 4; ++t)
            submitters.emplace_back(
                [&]
                {
                    // One buffer per read: reads in flight never share memory.
                    std::deque<std::pair<std::string, std::unique_ptr<BasicMutableBuffer>>> buffers;
                    int mine = 0;
                    std::atomic<int> mineCompleted{0};
                    while (!stop)
                    {
                        auto& [back, buffer] = buffers.emplace_back(std::string(4096, '\0'), nullptr);
                        buffer = std::make_unique<BasicMutableBuffer>(MemRange(back.data(), back.size()));
                        try
                        {
                            accessor->SubmitRead(0, buffer.get(),
                                                 [&](uint64_t, std::exception_ptr) { ++mineCompleted; });
                            ++mine;
                        }
                        catch (const IoException&)
                        {
                            stop = true;
                        }
                    }
                    // The buffers must outlive their reads: wait until every read of this thread has completed.
                    while (mineCompleted < mine)
                        std::this_thread::yield();
                    accepted += mine;
                    completed += mineCompleted;
                });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        accessor->Close();
        stop = true;
        for (auto& t : submitters)
            t.join();
        EXPECT_EQ(completed.load(), accepted.load());
    }
}

TEST_F(ParallelAccessorTest, CloseFromAnIoThreadIsRefusedInsteadOfDeadlocking)
{
    WriteFile("abc");
    Open();
    std::string back(3, '\0');
    BasicMutableBuffer buffer(MemRange(back.data(), back.size()));
    std::promise<bool> refused;
    accessor->SubmitRead(0, &buffer,
                         [&](uint64_t, std::exception_ptr)
                         {
                             try
                             {
                                 accessor->Close();
                                 refused.set_value(false);
                             }
                             catch (const InvalidStateException&)
                             {
                                 refused.set_value(true);
                             }
                         });
    EXPECT_TRUE(refused.get_future().get());
    accessor->Close();
}

// The futures are delivered to the resumable actor that asked: its await resumes on its own coroutine with
// the byte count or the error of the synchronous call.
TEST_F(ParallelAccessorTest, FuturesAreDeliveredToTheCallingActor)
{
    WriteFile("");
    Open();
    ActorSystem system;
    ActorRef script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    const std::string data = MakeContent(8 * 4096);
    std::string back(data.size(), '\0');
    BasicMutableBuffer whole(MemRange(back.data(), back.size()));
    RunOn(script,
          [&](ScriptActor& self)
          {
              FutureList writes;
              for (size_t offset = 0; offset < data.size(); offset += 4096)
                  writes.push_back(accessor->WriteAsync(offset, MemRange(&data[offset], 4096)));
              self.AwaitAll(writes.begin(), writes.end());
              for (const auto& written : writes)
                  EXPECT_EQ(std::static_pointer_cast<Future<uint64_t>>(written)->Get(), 4096u);
              EXPECT_EQ(self.Await(accessor->ReadAsync(0, &whole)), data.size());
              EXPECT_EQ(CurrentActor(), &self);
              EXPECT_TRUE(back == data);
              EXPECT_EQ(ThrownMessage([&] { self.Await(accessor->ReadAsync(100, &whole)); }), "Short read");
          });
    EXPECT_EQ(ThrownMessage([&] { accessor->ReadAsync(0, &whole); }),
              "Async/Await call outside the context of a resumable actor.");
    accessor->Close();
    RunOn(script, [&](ScriptActor&)
          { EXPECT_EQ(ThrownMessage([&] { accessor->WriteAsync(0, ToMemRange(data)); }), "Cannot accept more IOs"); });
}
