#pragma once
// Doubles for the remote host and the host manager, plugged in where the transport plugs in its real
// connections (the connection builders of TcpHostParams), its TLS contexts and its proxy resolver. They
// record what the host does to them; the test drives the connections' events by hand (Connect, Drop,
// CompleteWrite), so every case runs on the test thread in a fixed order.
//
//   RecordingConnection   a connection: one frame in its send slot at a time, written at once
//                         (writeStarts) or held until the test starts it; a teardown hands back a frame
//                         whose write has not started, never one whose write has
//   ConnectionRecorder    the client builder: every connection it made, in order
//   RecordingTlsFactory   client contexts by server name (null contexts), a server context when asked for
//   ScriptedProxyResolver proxy answers per target text, with the override flag (no observer thread)

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "Actors/TcpTransport/TcpConnectionBase.h"
#include "Actors/TcpTransport/TcpHostParams.h"
#include "Actors/TcpTransport/TcpMessage.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Actors/TcpTransport/TcpTransportConfig.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Proxy/ProxyObserverBase.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "Crypto/SecureContextFactory.h"
#include "Crypto/TLSContext.h"

class RecordingConnection : public TcpConnectionBase
{
public:
    RecordingConnection(const RemoteTcpEndpoint& endpoint, std::optional<TcpProxyConfig> proxy,
                        TcpConnectionOrigin origin = TcpConnectionOrigin::None,
                        TcpConnectionState state = TcpConnectionState::Initialized)
        : proxy(std::move(proxy)), m_endpoint(endpoint), m_origin(origin), m_state(state)
    {
    }

    // ---- driven by the test ----
    // The connect completed: Connected, onConnect.
    void Connect()
    {
        m_state = TcpConnectionState::Connected;
        m_handlers.onConnect(this);
    }
    // The peer or the network ended it: the teardown of Disconnect.
    void Drop() { Disconnect(); }
    // The write of the frame in the slot completed: onMessageSent with an empty pointer.
    void CompleteWrite()
    {
        std::unique_ptr<TcpMessage> none;
        m_slot.reset();
        m_writing = false;
        m_handlers.onMessageSent(this, none);
    }
    void Receive(std::unique_ptr<TcpMessage> message) { m_handlers.onMessageReceived(this, message); }
    bool HasHandlers() const { return m_hasHandlers; }

    // ---- what the host did ----
    int connects = 0;
    int disconnects = 0;
    int reads = 0;
    bool handlersAtDisconnect = false;
    std::vector<std::string> sent; // actor names of the frames handed to BeginSendMessage, in order
    std::optional<TcpProxyConfig> proxy;
    bool writeStarts = true; // false: a frame waits in the slot unwritten
    std::shared_ptr<TLSContext> acceptedTls;

    // ---- TcpConnectionBase ----
    void SetHandlers(TcpConnectionHandlers&& handlers) override
    {
        // An empty set is what a host installs when it lets the connection go.
        m_handlers.onConnect = std::move(handlers.onConnect);
        m_handlers.onDisconnect = std::move(handlers.onDisconnect);
        m_handlers.onMessageReceived = std::move(handlers.onMessageReceived);
        m_handlers.onMessageSent = std::move(handlers.onMessageSent);
        m_hasHandlers = m_handlers.onDisconnect.IsSet();
    }
    void BeginConnect(std::optional<std::chrono::milliseconds>) override
    {
        ++connects;
        if (m_state != TcpConnectionState::Initialized)
            return;
        m_origin = TcpConnectionOrigin::Local;
        m_state = TcpConnectionState::Connecting;
    }
    void SetAccepted(std::shared_ptr<TcpTransportConfig>, std::shared_ptr<TLSContext> tls) override
    {
        acceptedTls = std::move(tls);
        m_handlers.onConnect(this);
    }
    void Disconnect() override
    {
        ++disconnects;
        handlersAtDisconnect = m_hasHandlers;
        if (m_state == TcpConnectionState::Initialized || m_state == TcpConnectionState::Disconnecting)
            return;
        m_state = TcpConnectionState::Initialized;
        std::unique_ptr<TcpMessage> unsent;
        if (!m_writing)
            unsent = std::move(m_slot);
        m_slot.reset();
        m_writing = false;
        if (unsent)
            m_handlers.onMessageSent(this, unsent);
        m_handlers.onDisconnect(this);
    }
    bool IsConnected() const override { return m_state == TcpConnectionState::Connected; }
    void StartReading() override { ++reads; }
    void BeginSendMessage(std::unique_ptr<TcpMessage> message) override
    {
        auto* frame = dynamic_cast<TcpActorMessage*>(message.get());
        if (!IsConnected())
        {
            m_handlers.onMessageSent(this, message);
            return;
        }
        sent.push_back(frame ? frame->actorName : std::string());
        m_slot = std::move(message);
        m_writing = writeStarts;
    }
    TcpConnectionState GetState() const override { return m_state; }
    TcpConnectionOrigin GetOrigin() const override { return m_origin; }
    const RemoteTcpEndpoint& GetRemoteEndpoint() const override { return m_endpoint; }
    TcpConnectionInfo GetInfo() const override
    {
        TcpConnectionInfo info;
        info.origin = m_origin;
        info.state = m_state;
        info.remoteEndpoint = m_endpoint;
        info.messagesSent = sent.size();
        return info;
    }
    std::string ToString() const override { return " -> " + m_endpoint.name; }

private:
    RemoteTcpEndpoint m_endpoint;
    TcpConnectionOrigin m_origin;
    TcpConnectionState m_state;
    TcpConnectionHandlers m_handlers;
    bool m_hasHandlers = false;
    std::unique_ptr<TcpMessage> m_slot;
    bool m_writing = false;
};

struct ConnectionRecorder
{
    std::vector<std::shared_ptr<RecordingConnection>> made;

    ClientConnectionFactory Factory()
    {
        return [this](boost::asio::io_context*, const RemoteTcpEndpoint& endpoint, std::optional<TcpProxyConfig> proxy,
                      const TcpMessageFactory&, std::shared_ptr<TLSContext>, std::shared_ptr<TcpTransportConfig>)
        {
            auto connection = std::make_shared<RecordingConnection>(endpoint, std::move(proxy));
            made.push_back(connection);
            return std::shared_ptr<TcpConnectionBase>(connection);
        };
    }
    // The connections made to the endpoint of that name (a connection's name is its target text).
    std::vector<std::shared_ptr<RecordingConnection>> To(const std::string& name) const
    {
        std::vector<std::shared_ptr<RecordingConnection>> result;
        for (const auto& connection : made)
            if (connection->GetRemoteEndpoint().name == name)
                result.push_back(connection);
        return result;
    }
    std::shared_ptr<RecordingConnection> Last(const std::string& name) const
    {
        auto all = To(name);
        return all.empty() ? nullptr : all.back();
    }
};

class RecordingTlsFactory : public SecureContextFactory
{
public:
    explicit RecordingTlsFactory(bool serves = true) : m_serves(serves) {}
    std::shared_ptr<TLSContext> CreateClientCtx(const std::string& remoteHost) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clientNames.push_back(remoteHost);
        return nullptr;
    }
    std::shared_ptr<TLSContext> CreateServerCtx(const std::shared_ptr<ServerCallbacks>&) const override
    {
        if (!m_serves)
            return nullptr;
        return std::make_shared<TLSContext>(boost::asio::ssl::context::tls_server,
                                            std::vector<std::shared_ptr<SecureSessionHandler>>{});
    }
    mutable std::vector<std::string> clientNames;

private:
    bool m_serves;
    mutable std::mutex m_mutex;
};

class ScriptedProxyResolver : public ProxyResolverBase
{
public:
    struct Script
    {
        bool override = true;
        // Per target text, the configurations GetNextConfig cycles through; direct for other targets.
        std::unordered_map<std::string, std::vector<std::string>> proxies;
    };
    ScriptedProxyResolver(std::string name, std::shared_ptr<Script> script)
        : m_name(std::move(name)), m_script(std::move(script))
    {
    }
    void Resolve(const std::string&) override {}
    void ResolveAsync(const std::string&, const std::shared_ptr<ProxyObserverBase>&) override {}
    void ResolveAsync(const boost::asio::ip::tcp::endpoint&, const std::shared_ptr<ProxyObserverBase>&) override {}
    TcpProxyConfig GetNextConfig(const std::string& url) override
    {
        auto it = m_script->proxies.find(url);
        if (it == m_script->proxies.end() || it->second.empty())
            return TcpProxyConfig();
        const std::string& uri = it->second[m_next[url]++ % it->second.size()];
        return TcpProxyConfig(uri, "");
    }
    bool HasFallback(const std::string&) override { return false; }
    bool HasOverride() const override { return m_script->override; }
    std::string GetName() const override { return m_name; }

private:
    std::string m_name;
    std::shared_ptr<Script> m_script;
    std::unordered_map<std::string, size_t> m_next;
};

// A frame that counts its destruction, to see which frames a host deletes.
struct CountedFrame : TcpActorMessage
{
    explicit CountedFrame(std::shared_ptr<int> deaths, const std::string& actor, int8_t framePriority = 0)
        : m_deaths(std::move(deaths))
    {
        actorName = actor;
        priority = framePriority;
        typeId = 10;
        bodyBuffer = std::make_unique<MutableBuffer>("body", 4);
        bodyLength = 4;
    }
    ~CountedFrame() override { ++*m_deaths; }

private:
    std::shared_ptr<int> m_deaths;
};
