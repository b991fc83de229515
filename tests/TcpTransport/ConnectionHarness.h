#pragma once
// What the connection tests share: the transport's one I/O thread, an owner that records every callback of
// a connection (waits are on its events, never on time), TLS contexts from the test PKI, and frames.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "Actors/TcpTransport/TcpConnectionBase.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Actors/TcpTransport/TcpTransportConfig.h"
#include "Crypto/SNISetter.h"
#include "Crypto/TLSContext.h"
#include "Crypto/TLSContextFactory.h"
#include "Crypto/VerifyParameters.h"
#include "TestSupport/TestPki.h"

namespace ConnectionTest
{

// The envelope types (10, 11) registered in this binary, so frames of both pass the type check.
inline void RegisterEnvelopeTypes()
{
    RequestMessage request;
    ResponseMessage response;
}

class IoThread
{
public:
    IoThread() : m_work(boost::asio::make_work_guard(io)), m_thread([this] { io.run(); }) {}
    ~IoThread()
    {
        m_work.reset();
        io.stop();
        m_thread.join();
    }
    // Runs `f` on the I/O thread and waits for it.
    template <class F> auto Run(F&& f)
    {
        std::packaged_task<decltype(f())()> task(std::forward<F>(f));
        auto done = task.get_future();
        boost::asio::post(io, [&task] { task(); });
        return done.get();
    }

    boost::asio::io_context io;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    std::thread m_thread;
};

// Records the callbacks of one connection.
class Recorder : public std::enable_shared_from_this<Recorder>
{
public:
    struct Events
    {
        int connects = 0;
        int disconnects = 0;
        int sent = 0;
        std::vector<std::unique_ptr<TcpMessage>> received;
        std::vector<std::unique_ptr<TcpMessage>> handedBack;
    };

    // Installs the handlers; `startReading` calls StartReading from onConnect, as a host does; `echo` sends
    // every received frame back.
    void Attach(TcpConnectionBase& connection, bool startReading = true, bool echo = false)
    {
        auto self = shared_from_this();
        TcpConnectionHandlers h;
        h.onConnect = TcpConnectionHandlers::ConnectionCallback(
            [self, startReading](TcpConnectionBase* c)
            {
                self->Update([](Events& e) { ++e.connects; });
                if (startReading)
                    c->StartReading();
            });
        h.onDisconnect = TcpConnectionHandlers::ConnectionCallback(
            [self](TcpConnectionBase*) { self->Update([](Events& e) { ++e.disconnects; }); });
        h.onMessageReceived = TcpConnectionHandlers::MessageCallback(
            [self, echo](TcpConnectionBase* c, std::unique_ptr<TcpMessage>& m)
            {
                if (echo)
                {
                    auto copy = m->Clone();
                    copy->EncodeHeaders();
                    self->Echo(c, std::move(copy));
                }
                self->Update([&m](Events& e) { e.received.push_back(std::move(m)); });
            });
        h.onMessageSent = TcpConnectionHandlers::MessageCallback(
            [self](TcpConnectionBase* c, std::unique_ptr<TcpMessage>& m)
            {
                if (!m)
                    self->Echo(c, nullptr);
                self->Update(
                    [&m](Events& e)
                    {
                        if (m)
                            e.handedBack.push_back(std::move(m));
                        else
                            ++e.sent;
                    });
            });
        connection.SetHandlers(std::move(h));
    }

    // Waits until `done(events)` holds; false after 30 s (a hang, reported by the caller).
    bool WaitFor(const std::function<bool(const Events&)>& done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(m_events); });
    }
    template <class F> auto Read(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_events);
    }

private:
    // One frame in flight at a time, as a host sends: the rest wait in the outbox. A null frame reports
    // that the one in flight was written.
    void Echo(TcpConnectionBase* c, std::unique_ptr<TcpMessage> frame)
    {
        std::unique_lock<std::mutex> lock(m_outboxMutex);
        if (frame)
            m_outbox.push_back(std::move(frame));
        else
            m_inFlight = false;
        if (m_inFlight || m_outbox.empty())
            return;
        m_inFlight = true;
        auto next = std::move(m_outbox.front());
        m_outbox.pop_front();
        lock.unlock();
        c->BeginSendMessage(std::move(next));
    }

    template <class F> void Update(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        f(m_events);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Events m_events;
    std::mutex m_outboxMutex;
    std::deque<std::unique_ptr<TcpMessage>> m_outbox;
    bool m_inFlight = false;
};

inline const TestPki& Certificates()
{
    return Pki();
}

// The client side of the hub protocol: TLS 1.2, the test CA, the name checked, SNI set.
inline std::shared_ptr<TLSContext> ClientContext(const std::string& name = "hub.example.test",
                                                 const std::string& ca = "ca")
{
    TLSContextFactory::Params params;
    params.outgoing.caCertificates = {Certificates().Pem(ca)};
    params.outgoing.handlers = {std::make_shared<VerifyCommonName>(name)};
    params.sessionHandlers = {std::make_shared<SNISetter>(name)};
    return TLSContextFactory(params).CreateClientCtx(name);
}

inline std::shared_ptr<TLSContext> ServerContext(const std::string& leaf = "hub")
{
    TLSContextFactory::Params params;
    params.certificate = Certificates().Chain(leaf);
    params.privateKey = Certificates().Key(leaf);
    return TLSContextFactory(params).CreateServerCtx(nullptr);
}

inline std::unique_ptr<TcpMessage> MakeFrame(const std::string& body, const std::string& actor = "/Echo",
                                             const std::string& sender = "Client", int16_t type = 10)
{
    auto frame = std::make_unique<TcpActorMessage>();
    frame->typeId = type;
    frame->actorName = actor;
    frame->senderName = sender;
    frame->bodyBuffer = std::make_unique<MutableBuffer>(body.data(), body.size());
    frame->bodyLength = body.size();
    frame->EncodeHeaders();
    return frame;
}

inline std::string BodyOf(const TcpMessage& frame)
{
    return std::string(frame.bodyBuffer->Data(), frame.bodyLength);
}

inline RemoteTcpEndpoint Loopback(uint16_t port, const std::string& name = "")
{
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
    return RemoteTcpEndpoint(name.empty() ? "127.0.0.1:" + std::to_string(port) : name, endpoint);
}

inline std::shared_ptr<TcpTransportConfig> Config(std::chrono::milliseconds connect = std::chrono::seconds(20),
                                                  std::chrono::milliseconds inactivity = std::chrono::minutes(30))
{
    auto config = std::make_shared<TcpTransportConfig>();
    config->connectTimeout = connect;
    config->inactivityTimeout = inactivity;
    return config;
}

} // namespace ConnectionTest
