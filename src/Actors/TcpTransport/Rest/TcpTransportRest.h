#pragma once
// The TCP transport's status view (route "net"), read-only JSON answers to GET:
//
//   "conns", "connections"  every registered host: {"activePath", "connections", "hostname"}
//   "active"                {"connections": the active paths that are connected and have carried a frame}
//   "compression"           the transport's compression flag and counters, and "concurrency" 1
//   "errors"                the process-wide counters of rejected incoming frames
//
// A connection is {"bytesRecieved", "bytesSent", "localEndpoint", "messagesReceived", "messagesSent",
// "origin", "remoteEndpoint", "state"} (the first key's spelling is what readers of this view expect);
// origins read "none", "local", "remote", states "initialized", "connection", "reconnecting", "connected",
// "disconnecting", "disconnected". Objects write their keys sorted, at indent 4. Any other path, and every
// other method, throws NotImplementedException "This operation is not implemented.".
//
// The transport must outlive the handler's registration. Requests run one at a time (HttpHandler).

#include <iosfwd>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include "Actors/TcpTransport/TcpHostInfo.h"
#include "Rest/HttpHandler.h"

class TcpTransport;
struct CompressionInfo;

class TcpTransportRest : public HttpHandler
{
public:
    explicit TcpTransportRest(TcpTransport* transport) : m_transport(transport) {}
    ~TcpTransportRest() override = default;

    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;

    static const std::vector<std::string>& OriginNames();
    static const std::vector<std::string>& StateNames();

    static Poco::JSON::Object::Ptr ConvertItem(const TcpConnectionInfo& info);
    static Poco::JSON::Object::Ptr ConvertItem(const TcpHostInfo& info);
    static Poco::JSON::Array::Ptr ConvertItems(const std::vector<TcpConnectionInfo>& items);
    static Poco::JSON::Array::Ptr ConvertItems(const std::vector<TcpHostInfo>& items);
    static void ConvertCompressionInfo(const CompressionInfo& info, std::ostream* out);
    static void ConvertInvalidMessagesStats(std::ostream* out);

private:
    TcpTransport* m_transport;
};
