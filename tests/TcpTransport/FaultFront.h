#pragma once
// A byte-level peer of the hub protocol for fault tests: listens on 127.0.0.1 (port chosen by the system)
// and treats every accepted connection by the script in force when it was accepted. Plain Asio and
// OpenSSL (its own TLS context loaded from PEM files), blocking I/O on a thread per connection, so it
// shares no code with the connections it tests.
//
//   Refuse  accept and reset at once (SO_LINGER 0)
//   Stall   accept and do nothing: the ClientHello stays unanswered, nothing is read
//   Serve   as an HTTP proxy first when `proxyReply` is set: read the request head (kept, see Requests) and
//           write the reply in plain; unless `plain`, the TLS server handshake (when built with a
//           certificate); then write `sends` in order;
//           with `dropAfter` set, only that many bytes of them go out before the connection is closed;
//           with `echo`, every whole frame read afterwards is written back unchanged; then `closeAfter`
//           closes (after the sends, or when the client leaves in echo mode)
//
// Frame(...) builds raw frame bytes with any header values, valid or not. Stopped (and every connection
// closed) by the destructor.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FaultFront
{
public:
    enum class Action
    {
        Refuse,
        Stall,
        Serve,
    };
    struct Script
    {
        Action action = Action::Serve;
        std::vector<std::string> sends;
        size_t dropAfter = SIZE_MAX;
        bool echo = false;
        bool closeAfter = false;
        std::string proxyReply;
        bool plain = false;
        bool readRequest = false; // read a request head even without a reply to write
    };

    // With an empty certificate the front speaks plain TCP.
    FaultFront(const std::string& certificateChainFile, const std::string& keyFile);
    ~FaultFront();
    FaultFront(const FaultFront&) = delete;
    FaultFront& operator=(const FaultFront&) = delete;

    uint16_t Port() const { return m_port; }
    void SetScript(Script script);
    // Waits (at most `seconds`) until `count` connections were accepted; false on time-out.
    bool WaitAccepted(size_t count, int seconds = 30);
    // Waits until `count` frames were echoed.
    bool WaitEchoed(size_t count, int seconds = 30);
    size_t Accepted() const;
    // The request heads read in proxy mode, in order.
    std::vector<std::string> Requests() const;

    static std::string Frame(int16_t typeId, uint16_t totalHeaderLength, uint32_t bodyLength,
                             const std::string& options, const std::string& body);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    uint16_t m_port = 0;
};
