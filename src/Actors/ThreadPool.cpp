#include "Actors/ThreadPool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <limits>
#include <system_error>

#include "Actors/ExecuteGuarded.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace
{
thread_local bool t_runtimeThread = false;
}

struct ThreadPool::Impl
{
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::atomic<bool> stopped{false};
};

unsigned ThreadPool::ComputeThreadCount(unsigned threadCount, const ThreadingConfig& config, unsigned hardwareThreads)
{
    if (threadCount != 0)
        return threadCount;
    const uint32_t n = static_cast<uint32_t>(hardwareThreads) * config.hardwarePercent / 100u;
    if (n < config.minThreads)
        return config.minThreads;
    return std::min(n, config.maxThreads);
}

ThreadPool::ThreadPool(unsigned threadCount, ThreadingConfig config, bool runtimeThreads)
    : m_impl(std::make_unique<Impl>()), m_runtimeThreads(runtimeThreads)
{
    Init(ComputeThreadCount(threadCount, config, std::thread::hardware_concurrency()));
}

ThreadPool::~ThreadPool()
{
    Stop();
    m_workers.clear();
    m_impl->guard.reset();
}

void ThreadPool::Init(unsigned count)
{
    try
    {
        for (unsigned i = 0; i < count; ++i)
        {
            try
            {
                m_workers.push_back(std::make_unique<std::thread>([this] { WorkerBody(); }));
            }
            catch (const std::system_error& e)
            {
                throw std::system_error(e.code(), "thread constructor failed");
            }
        }
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(), "ThreadPool initialization failed with: ", e.what());
        Stop();
        throw;
    }
    catch (...)
    {
        LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(), "ThreadPool initialization failed");
        Stop();
        throw;
    }
}

void ThreadPool::WorkerBody()
{
    if (m_runtimeThreads)
        t_runtimeThread = true;
    ExecuteGuardedAndRethrow([this] { m_impl->io.run(); }, true);
}

void ThreadPool::Stop()
{
    if (m_impl->stopped.exchange(true))
        return;
    m_impl->io.stop();
    for (auto& worker : m_workers)
        if (worker->joinable())
            worker->join();
}

bool ThreadPool::IsStopped() const
{
    return m_impl->stopped.load();
}

void ThreadPool::Post(std::function<void()> handler)
{
    boost::asio::post(m_impl->io, std::move(handler));
}

boost::asio::io_context& ThreadPool::GetIoContext()
{
    return m_impl->io;
}

void ThreadPool::EnqueueTaskAfter(std::unique_ptr<Task> task, const std::chrono::milliseconds& delay)
{
    using Clock = boost::asio::steady_timer::clock_type;
    auto timer = std::make_shared<boost::asio::steady_timer>(m_impl->io);
    // now + delay in the clock's ticks, saturating at the clock's limits instead of overflowing.
    using Rep = Clock::duration::rep;
    const __int128 ticksPerMs = Clock::duration(std::chrono::milliseconds(1)).count();
    __int128 target = static_cast<__int128>(Clock::now().time_since_epoch().count()) +
                      static_cast<__int128>(delay.count()) * ticksPerMs;
    target = std::clamp<__int128>(target, std::numeric_limits<Rep>::min(), std::numeric_limits<Rep>::max());
    timer->expires_at(Clock::time_point(Clock::duration(static_cast<Rep>(target))));
    timer->async_wait(
        [timer, owned = std::move(task)](const boost::system::error_code& error) mutable
        {
            if (!error)
                owned->Run();
        });
}

bool ThreadPool::IsRuntimeThread()
{
    return t_runtimeThread;
}

void ThreadPool::MarkRuntimeThread()
{
    t_runtimeThread = true;
}
