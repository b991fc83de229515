#pragma once
// An in-process HTTP responder for the object store benchmarks: it answers every request with 206 and the
// asked range ("Range" or "x-ms-range: bytes=a-b") of a fixed buffer, over kept-alive connections, so the
// server side costs the same for both sides of a pair.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Bench
{
class RangeResponder
{
public:
    explicit RangeResponder(size_t bytes) : m_bytes(bytes, 'v')
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~RangeResponder()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_connections)
                ::shutdown(fd, SHUT_RDWR);
            threads.swap(m_threads);
        }
        for (auto& t : threads)
            t.join();
        ::close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    void Accept()
    {
        for (;;)
        {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // The head and the body go in two sends: without this the body of a small answer waits for
            // the client's delayed acknowledgement.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connections.push_back(fd);
            m_threads.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd)
    {
        std::string buffer;
        char chunk[16384];
        for (;;)
        {
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return Close(fd);
                buffer.append(chunk, static_cast<size_t>(n));
            }
            const std::string head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            uint64_t first = 0;
            uint64_t last = 0;
            const auto range = head.find("ange: bytes=");
            if (range != std::string::npos)
                std::sscanf(head.c_str() + range + 12, "%lu-%lu", &first, &last);
            last = std::min<uint64_t>(last, m_bytes.size() - 1);
            const size_t size = last >= first ? last - first + 1 : 0;
            const std::string reply = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(size) +
                                      "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                      "/" + std::to_string(m_bytes.size()) + "\r\n\r\n";
            if (!Send(fd, reply.data(), reply.size()) || !Send(fd, m_bytes.data() + first, size))
                return Close(fd);
        }
    }
    static bool Send(int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    void Close(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), fd), m_connections.end());
        ::close(fd);
    }

    std::string m_bytes;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace Bench
