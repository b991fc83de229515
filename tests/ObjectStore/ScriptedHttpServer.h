#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the answers real peers cannot be made to give: wrong
// ranges, stalled or cut bodies, resets, odd error bodies. Each connection runs on its own thread and
// hands every request to the test's handler, which answers through the exchange (a whole response, raw
// bytes, a stall until the client goes, a reset). Stop (also the destructor) ends every connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedHttpServer
{
public:
    struct Exchange
    {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers; // lower-cased names
        std::string body;
        int fd = -1;
        int stopFd = -1;
        bool closed = false;

        std::string Header(const std::string& name) const
        {
            auto found = headers.find(name);
            return found == headers.end() ? std::string() : found->second;
        }
        void SendRaw(const std::string& bytes)
        {
            size_t sent = 0;
            while (sent < bytes.size())
            {
                const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                {
                    closed = true;
                    return;
                }
                sent += static_cast<size_t>(n);
            }
        }
        // A whole answer; Content-Length from the body unless given (HEAD answers pass their own).
        void Respond(int status, std::vector<std::pair<std::string, std::string>> headerList = {},
                     const std::string& payload = {}, bool withBody = true)
        {
            std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
            bool hasLength = false;
            for (const auto& [name, value] : headerList)
            {
                text += name + ": " + value + "\r\n";
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                hasLength = hasLength || lower == "content-length";
            }
            if (!hasLength)
                text += "Content-Length: " + std::to_string(payload.size()) + "\r\n";
            text += "\r\n";
            if (withBody && method != "HEAD")
                text += payload;
            SendRaw(text);
        }
        // Blocks until the client closes the connection or the server stops.
        void WaitForClientClose()
        {
            pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
            for (;;)
            {
                if (::poll(fds, 2, -1) < 0)
                    break;
                if (fds[1].revents)
                    break;
                if (fds[0].revents)
                {
                    char scratch[4096];
                    if (::recv(fd, scratch, sizeof scratch, 0) <= 0)
                        break;
                }
            }
            closed = true;
        }
        // Closes with a TCP reset.
        void Reset()
        {
            linger option{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
            ::shutdown(fd, SHUT_RDWR);
            closed = true;
        }
        // Closes at once with a TCP reset (no FIN first): the client's next read fails with ECONNRESET.
        void Abort()
        {
            linger option{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
            closed = true;
        }
        void Close()
        {
            ::shutdown(fd, SHUT_RDWR);
            closed = true;
        }
    };
    using Handler = std::function<void(Exchange&)>;

    // On `port` (0: a free one); Bound() is false when that port is taken.
    explicit ScriptedHttpServer(Handler handler, uint16_t port = 0) : m_handler(std::move(handler))
    {
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_bound = ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::listen(m_listen, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~ScriptedHttpServer() { Stop(); }

    bool Bound() const { return m_bound; }
    uint16_t Port() const { return m_port; }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url() const { return "http://" + Endpoint(); }
    int Requests() const { return m_requests.load(); }

    void Stop()
    {
        if (m_stopped.exchange(true))
            return;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_stopFd, &one, sizeof one);
        ::shutdown(m_listen, SHUT_RDWR);
        m_acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_connections)
                ::shutdown(fd, SHUT_RDWR);
            threads.swap(m_threads);
        }
        for (auto& thread : threads)
            thread.join();
        ::close(m_listen);
        ::close(m_stopFd);
    }

private:
    void Accept()
    {
        for (;;)
        {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
            {
                ::close(fd);
                return;
            }
            m_connections.push_back(fd);
            m_threads.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd)
    {
        std::string buffer;
        for (;;)
        {
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!Receive(fd, buffer))
                    return Done(fd);
            Exchange exchange;
            exchange.fd = fd;
            exchange.stopFd = m_stopFd;
            const std::string head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            size_t lineEnd = head.find("\r\n");
            const std::string requestLine = head.substr(0, lineEnd);
            const size_t space1 = requestLine.find(' ');
            const size_t space2 = requestLine.rfind(' ');
            exchange.method = requestLine.substr(0, space1);
            exchange.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
            size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (position < head.size())
            {
                size_t next = head.find("\r\n", position);
                if (next == std::string::npos)
                    next = head.size();
                const std::string line = head.substr(position, next - position);
                const size_t colon = line.find(':');
                if (colon != std::string::npos)
                {
                    std::string name = line.substr(0, colon);
                    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    exchange.headers[name] = value;
                }
                position = next + 2;
            }
            const size_t length = std::strtoull(exchange.Header("content-length").c_str(), nullptr, 10);
            while (buffer.size() < length)
                if (!Receive(fd, buffer))
                    return Done(fd);
            exchange.body = buffer.substr(0, length);
            buffer.erase(0, length);
            ++m_requests;
            m_handler(exchange);
            if (exchange.closed)
                return Done(fd);
        }
    }

    static bool Receive(int fd, std::string& buffer)
    {
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    void Done(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), fd), m_connections.end());
        ::close(fd);
    }

    Handler m_handler;
    int m_listen = -1;
    int m_stopFd = -1;
    uint16_t m_port = 0;
    bool m_bound = false;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};
