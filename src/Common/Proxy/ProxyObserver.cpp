#include "Common/Proxy/ProxyObserver.h"

ProxyObserver::ProxyObserver(const std::string& name)
    : m_name(name), m_event(std::make_unique<SynchronizationEvent>()),
      m_queueLock(std::make_unique<std::atomic<bool>>(false))
{
}

ProxyObserver::~ProxyObserver()
{
    // A joinable thread must not be destroyed: stop it instead of ending the process.
    if (m_running || m_thread.joinable())
        Stop();
}

void ProxyObserver::Lock()
{
    int spins = 2;
    while (m_queueLock->exchange(true, std::memory_order_acquire))
    {
        while (m_queueLock->load(std::memory_order_relaxed))
            for (int i = 0; i < spins; ++i)
                asm volatile("" ::: "memory"); // a pause the compiler cannot remove
        spins = std::min(spins * 2, 64);
    }
}

void ProxyObserver::Unlock()
{
    m_queueLock->store(false, std::memory_order_release);
}

void ProxyObserver::OnResolved(const boost::asio::ip::tcp::endpoint& endpoint)
{
    Lock();
    m_queue.push_back(endpoint);
    Unlock();
    m_event->Set();
}

void ProxyObserver::Start(Callback callback)
{
    if (m_running.exchange(true))
    {
        LOG_DEBUG(m_logger, m_name, " | ", "Start called for a running ProxyObserver");
        return;
    }
    LOG_DEBUG(m_logger, m_name, " | ", "Starting...");
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread([this, callback = std::move(callback)] { Deliver(callback); });
}

void ProxyObserver::Stop()
{
    if (!m_running.exchange(false))
    {
        LOG_DEBUG(m_logger, m_name, " | ", "Stop called for a not-running ProxyObserver");
        if (m_thread.joinable())
            m_thread.join();
        return;
    }
    LOG_DEBUG(m_logger, m_name, " | ", "Stopping...");
    m_event->Set();
    if (m_thread.joinable())
        m_thread.join();
    LOG_DEBUG(m_logger, m_name, " | ", "Stopped");
}

void ProxyObserver::Deliver(Callback callback)
{
    try
    {
        // Waiting comes first so that a thread started just before Stop still delivers what was
        // reported before Stop: Stop sets the event, the thread takes the queue, then sees it must end.
        // Reports that arrive while a batch is being delivered after Stop stay queued for the next Start.
        do
        {
            m_event->Wait();
            std::vector<boost::asio::ip::tcp::endpoint> batch;
            Lock();
            batch.swap(m_queue);
            Unlock();
            for (const auto& endpoint : batch)
                callback(endpoint);
        } while (m_running);
    }
    catch (const std::exception& e)
    {
        if (m_running)
            LOG_ERROR(m_logger, m_name, " | ", "onResolved raised: ", e.what());
    }
}
