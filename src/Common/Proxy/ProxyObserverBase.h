// Receives the notice that an asynchronous proxy resolution has finished.
#pragma once

#include <functional>

#include <boost/asio/ip/tcp.hpp>

#include "Common/Logger/Logger.h"

class ProxyObserverBase
{
public:
    using Callback = std::function<void(const boost::asio::ip::tcp::endpoint&)>;

    // Callable from any thread; never waits for the owner's callback.
    virtual void OnResolved(const boost::asio::ip::tcp::endpoint& endpoint) = 0;
    virtual ~ProxyObserverBase() = default;
    virtual void Start(Callback callback) = 0;
    virtual void Stop() = 0;

protected:
    Logger m_logger{"ProxyObserver"};
};
