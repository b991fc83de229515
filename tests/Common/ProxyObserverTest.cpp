#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "Common/Proxy/ProxyObserver.h"
#include "TestSupport/LogCapture.h"

namespace
{

using Endpoint = boost::asio::ip::tcp::endpoint;

Endpoint Ep(uint16_t port)
{
    return Endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
}

// Records delivered ports and the thread they arrived on.
struct Recorder
{
    void Add(const Endpoint& e)
    {
        std::lock_guard lock(mutex);
        ports.push_back(e.port());
        thread = std::this_thread::get_id();
        changed.notify_all();
    }
    void WaitFor(size_t n)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ports.size() >= n; });
    }
    std::vector<uint16_t> Ports()
    {
        std::lock_guard lock(mutex);
        return ports;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint16_t> ports;
    std::thread::id thread;
};

} // namespace

TEST(ProxyObserverTest, DeliversInReportOrderOnItsOwnThread)
{
    LogCapture log("ProxyObserver");
    ProxyObserver observer("obs");
    Recorder recorder;
    observer.OnResolved(Ep(1)); // reported while stopped: kept
    observer.OnResolved(Ep(2));
    observer.OnResolved(Ep(3));
    observer.Start([&](const Endpoint& e) { recorder.Add(e); });
    recorder.WaitFor(3);
    observer.OnResolved(Ep(4));
    recorder.WaitFor(4);
    EXPECT_EQ(recorder.Ports(), (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_NE(recorder.thread, std::this_thread::get_id());

    observer.Start([](const Endpoint&) {});
    EXPECT_TRUE(log.Contains("obs | Start called for a running ProxyObserver"));
    observer.Stop();
    EXPECT_TRUE(log.Contains("obs | Stopped"));
    observer.Stop();
    EXPECT_TRUE(log.Contains("obs | Stop called for a not-running ProxyObserver"));
}

TEST(ProxyObserverTest, StopRightAfterAReportDeliversIt)
{
    for (int round = 0; round < 50; ++round)
    {
        ProxyObserver observer("obs");
        Recorder recorder;
        observer.Start([&](const Endpoint& e) { recorder.Add(e); });
        observer.OnResolved(Ep(5));
        observer.Stop();
        EXPECT_EQ(recorder.Ports(), std::vector<uint16_t>{5});
    }
}

TEST(ProxyObserverTest, ThrowingCallbackEndsDeliveryUntilRestarted)
{
    LogCapture log("ProxyObserver");
    ProxyObserver observer("obs");
    std::mutex mutex;
    std::condition_variable cv;
    bool thrown = false;
    observer.Start(
        [&](const Endpoint&)
        {
            {
                std::lock_guard lock(mutex);
                thrown = true;
            }
            cv.notify_all();
            throw std::runtime_error("boom");
        });
    observer.OnResolved(Ep(1));
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return thrown; });
    }
    // The error line is written by the delivery thread once the exception has left the callback.
    for (int i = 0; i < 2000 && !log.Contains("onResolved raised"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    observer.Stop();
    EXPECT_TRUE(log.Contains("obs | onResolved raised: boom"));
    EXPECT_TRUE(log.Contains("obs | Stopped"));

    Recorder recorder;
    observer.OnResolved(Ep(2));
    observer.Start([&](const Endpoint& e) { recorder.Add(e); });
    recorder.WaitFor(1);
    EXPECT_EQ(recorder.Ports().front(), 2);
}

TEST(ProxyObserverTest, DestroyingARunningObserverStopsIt)
{
    LogCapture log("ProxyObserver");
    Recorder recorder;
    {
        ProxyObserver observer("obs");
        observer.OnResolved(Ep(7));
        observer.OnResolved(Ep(8));
        observer.Start([&](const Endpoint& e) { recorder.Add(e); });
    }
    // Stopped by its destructor: what was queued before is delivered, and the thread joined, before it
    // returned.
    EXPECT_EQ(recorder.Ports(), (std::vector<uint16_t>{7, 8}));
    EXPECT_NE(recorder.thread, std::this_thread::get_id());
    EXPECT_EQ(log.Count("obs | Stopped"), 1u) << log.All();
}
