#include "FaultFront.h"

#include <chrono>
#include <list>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct FaultFront::Impl
{
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<asio::ssl::context> tls;
    std::mutex mutex;
    std::condition_variable changed;
    Script script;
    size_t accepted = 0;
    size_t echoed = 0;
    std::vector<std::string> requests;
    bool stopping = false;
    std::list<std::shared_ptr<tcp::socket>> sockets;
    std::list<std::thread> workers;
    std::thread acceptThread;

    void AcceptLoop()
    {
        for (;;)
        {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code error;
            acceptor.accept(*socket, error);
            std::unique_lock<std::mutex> lock(mutex);
            if (stopping)
                return;
            if (error)
                continue;
            ++accepted;
            sockets.push_back(socket);
            const Script now = script;
            changed.notify_all();
            workers.emplace_back([this, socket, now] { Serve(socket, now); });
        }
    }

    template <class Stream> void Run(Stream& stream, const Script& now)
    {
        boost::system::error_code error;
        size_t budget = now.dropAfter;
        for (const std::string& bytes : now.sends)
        {
            const size_t n = std::min(budget, bytes.size());
            asio::write(stream, asio::buffer(bytes.data(), n), error);
            budget -= n;
            if (error || budget == 0)
                return;
        }
        if (!now.echo)
        {
            if (!now.closeAfter)
            {
                // Keep the connection open until the client leaves or the front stops.
                char byte;
                while (!error)
                    asio::read(stream, asio::buffer(&byte, 1), error);
            }
            return;
        }
        for (;;)
        {
            unsigned char header[8];
            asio::read(stream, asio::buffer(header, 8), error);
            if (error)
                return;
            const size_t total = (header[2] << 8) | header[3];
            const size_t body =
                (size_t(header[4]) << 24) | (size_t(header[5]) << 16) | (size_t(header[6]) << 8) | size_t(header[7]);
            std::string frame(reinterpret_cast<char*>(header), 8);
            frame.resize(8 + (total > 8 ? total - 8 : 0) + body);
            asio::read(stream, asio::buffer(&frame[8], frame.size() - 8), error);
            if (error)
                return;
            asio::write(stream, asio::buffer(frame), error);
            if (error)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            ++echoed;
            changed.notify_all();
        }
    }

    void Serve(const std::shared_ptr<tcp::socket>& socket, const Script& now)
    {
        boost::system::error_code error;
        if (now.action == Action::Refuse)
        {
            socket->set_option(asio::socket_base::linger(true, 0), error);
            socket->close(error);
            return;
        }
        if (now.action == Action::Stall)
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stopping; });
            return;
        }
        if (!now.proxyReply.empty() || now.readRequest)
        {
            asio::streambuf head;
            const size_t n = asio::read_until(*socket, head, "\r\n\r\n", error);
            if (error)
                return;
            const auto data = head.data();
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.emplace_back(asio::buffers_begin(data), asio::buffers_begin(data) + n);
                changed.notify_all();
            }
            if (!now.proxyReply.empty())
                asio::write(*socket, asio::buffer(now.proxyReply), error);
            if (error)
                return;
        }
        if (tls && !now.plain)
        {
            asio::ssl::stream<tcp::socket&> stream(*socket, *tls);
            stream.handshake(asio::ssl::stream_base::server, error);
            if (!error)
                Run(stream, now);
        }
        else
        {
            Run(*socket, now);
        }
        socket->shutdown(tcp::socket::shutdown_both, error);
        socket->close(error);
    }
};

FaultFront::FaultFront(const std::string& certificateChainFile, const std::string& keyFile)
    : m_impl(std::make_unique<Impl>())
{
    if (!certificateChainFile.empty())
    {
        m_impl->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        m_impl->tls->use_certificate_chain_file(certificateChainFile);
        m_impl->tls->use_private_key_file(keyFile, asio::ssl::context::pem);
    }
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen();
    m_port = m_impl->acceptor.local_endpoint().port();
    m_impl->acceptThread = std::thread([this] { m_impl->AcceptLoop(); });
}

FaultFront::~FaultFront()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = true;
        m_impl->changed.notify_all();
        boost::system::error_code error;
        for (auto& socket : m_impl->sockets)
        {
            socket->shutdown(tcp::socket::shutdown_both, error);
        }
    }
    // Wakes the blocking accept: a connection to itself, seen as stopping.
    {
        boost::system::error_code error;
        tcp::socket poke(m_impl->io);
        poke.connect(tcp::endpoint(asio::ip::address_v4::loopback(), m_port), error);
    }
    m_impl->acceptThread.join();
    for (auto& worker : m_impl->workers)
        worker.join();
}

void FaultFront::SetScript(Script script)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->script = std::move(script);
}

bool FaultFront::WaitAccepted(size_t count, int seconds)
{
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_impl->accepted >= count; });
}

bool FaultFront::WaitEchoed(size_t count, int seconds)
{
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_impl->echoed >= count; });
}

std::vector<std::string> FaultFront::Requests() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->requests;
}

size_t FaultFront::Accepted() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->accepted;
}

std::string FaultFront::Frame(int16_t typeId, uint16_t totalHeaderLength, uint32_t bodyLength,
                              const std::string& options, const std::string& body)
{
    std::string out;
    const auto put16 = [&out](uint16_t v)
    {
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v));
    };
    put16(static_cast<uint16_t>(typeId));
    put16(totalHeaderLength);
    put16(static_cast<uint16_t>(bodyLength >> 16));
    put16(static_cast<uint16_t>(bodyLength));
    return out + options + body;
}
