// Carries finished proxy resolutions from the resolution threads to one callback of the owner, called on
// the observer's own delivery thread, one endpoint at a time, in report order.
//
//   OnResolved (any thread) --spin lock--> queue --event--> delivery thread --> callback(endpoint)
//
// Start and Stop are called by the owner from one thread. Stop delivers what was queued while the thread
// waited, then joins it. A callback that throws ends delivery (logged as "onResolved raised: ..."); the
// owner restarts with Stop and Start. Destroying a running observer stops it first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/Logger/SynchronizationEvent.h"
#include "Common/Proxy/ProxyObserverBase.h"

class ProxyObserver : public ProxyObserverBase
{
public:
    explicit ProxyObserver(const std::string& name);
    ~ProxyObserver() override;

    void OnResolved(const boost::asio::ip::tcp::endpoint& endpoint) override;
    void Start(Callback callback) override;
    void Stop() override;

private:
    void Deliver(Callback callback);
    void Lock();
    void Unlock();

    std::string m_name;
    std::thread m_thread;
    std::unique_ptr<SynchronizationEvent> m_event;
    std::unique_ptr<std::atomic<bool>> m_queueLock;
    std::vector<boost::asio::ip::tcp::endpoint> m_queue;
    std::atomic<bool> m_running{false};
};
