#include "Actors/TcpTransport/Rest/TcpTransportRest.h"

#include <ostream>
#include <sstream>

#include <Poco/Dynamic/Var.h>

#include "Actors/TcpTransport/CompressionInfo.h"
#include "Actors/TcpTransport/InvalidMessagesStats.h"
#include "Actors/TcpTransport/TcpTransport.h"
#include "Common/Utils/Singleton.h"

namespace
{

constexpr unsigned INDENT = 4;

template <class T> void Write(const T& value, std::ostream* out)
{
    value.stringify(*out, INDENT, -1);
}

std::string Text(const boost::asio::ip::tcp::endpoint& endpoint)
{
    std::ostringstream text;
    text << endpoint;
    return text.str();
}

std::string Name(const std::vector<std::string>& names, int32_t value)
{
    return value >= 0 && static_cast<size_t>(value) < names.size() ? names[value] : std::to_string(value);
}

} // namespace

const std::vector<std::string>& TcpTransportRest::OriginNames()
{
    static const std::vector<std::string> names = {"none", "local", "remote"};
    return names;
}

const std::vector<std::string>& TcpTransportRest::StateNames()
{
    static const std::vector<std::string> names = {"initialized", "connection",    "reconnecting",
                                                   "connected",   "disconnecting", "disconnected"};
    return names;
}

Poco::JSON::Object::Ptr TcpTransportRest::ConvertItem(const TcpConnectionInfo& info)
{
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
    object->set("bytesRecieved", static_cast<Poco::UInt64>(info.bytesReceived));
    object->set("bytesSent", static_cast<Poco::UInt64>(info.bytesSent));
    object->set("localEndpoint", Text(info.localEndpoint));
    object->set("messagesReceived", static_cast<Poco::UInt64>(info.messagesReceived));
    object->set("messagesSent", static_cast<Poco::UInt64>(info.messagesSent));
    object->set("origin", Name(OriginNames(), static_cast<int32_t>(info.origin)));
    object->set("remoteEndpoint", info.remoteEndpoint.name);
    object->set("state", Name(StateNames(), static_cast<int32_t>(info.state)));
    return object;
}

Poco::JSON::Object::Ptr TcpTransportRest::ConvertItem(const TcpHostInfo& info)
{
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
    object->set("activePath", ConvertItem(info.activePath));
    object->set("connections", ConvertItems(info.connections));
    object->set("hostname", info.hostname);
    return object;
}

Poco::JSON::Array::Ptr TcpTransportRest::ConvertItems(const std::vector<TcpConnectionInfo>& items)
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    for (const auto& item : items)
        array->add(ConvertItem(item));
    return array;
}

Poco::JSON::Array::Ptr TcpTransportRest::ConvertItems(const std::vector<TcpHostInfo>& items)
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    for (const auto& item : items)
        array->add(ConvertItem(item));
    return array;
}

void TcpTransportRest::ConvertCompressionInfo(const CompressionInfo& info, std::ostream* out)
{
    Poco::JSON::Object object;
    object.set("compressedBytesIn", static_cast<Poco::UInt64>(info.compressedBytesIn));
    object.set("compressedBytesOut", static_cast<Poco::UInt64>(info.compressedBytesOut));
    object.set("concurrency", 1);
    object.set("enabled", info.enabled);
    object.set("totalBytesIn", static_cast<Poco::UInt64>(info.totalBytesIn));
    object.set("totalBytesOut", static_cast<Poco::UInt64>(info.totalBytesOut));
    object.set("uncompressedBytesIn", static_cast<Poco::UInt64>(info.uncompressedBytesIn));
    object.set("uncompressedBytesOut", static_cast<Poco::UInt64>(info.uncompressedBytesOut));
    Write(object, out);
}

void TcpTransportRest::ConvertInvalidMessagesStats(std::ostream* out)
{
    const InvalidMessagesStats& stats = Singleton<InvalidMessagesStats>::Instance();
    Poco::JSON::Object object;
    object.set("bodyTooLong", static_cast<Poco::UInt64>(stats.bodyTooLong.load()));
    object.set("headerTooShort", static_cast<Poco::UInt64>(stats.headerTooShort.load()));
    object.set("invalidHeaderLength", static_cast<Poco::UInt64>(stats.invalidHeaderLength.load()));
    object.set("invalidMessageType", static_cast<Poco::UInt64>(stats.invalidMessageType.load()));
    object.set("invalidOptHeader", static_cast<Poco::UInt64>(stats.invalidOptHeader.load()));
    object.set("noBody", static_cast<Poco::UInt64>(stats.noBody.load()));
    Write(object, out);
}

void TcpTransportRest::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                               std::istream* in, std::ostream* out)
{
    if (path == "conns" || path == "connections")
    {
        Write(*ConvertItems(m_transport->ListRemoteHosts()), out);
        return;
    }
    if (path == "active")
    {
        Poco::JSON::Array::Ptr connections = new Poco::JSON::Array;
        for (const auto& host : m_transport->ListRemoteHosts())
        {
            const TcpConnectionInfo& path = host.activePath;
            if (path.state == TcpConnectionState::Connected && path.messagesSent + path.messagesReceived != 0)
                connections->add(ConvertItem(path));
        }
        Poco::JSON::Object object;
        object.set("connections", connections);
        Write(object, out);
        return;
    }
    if (path == "compression")
    {
        ConvertCompressionInfo(m_transport->GetCompressionInfo(), out);
        return;
    }
    if (path == "errors")
    {
        ConvertInvalidMessagesStats(out);
        return;
    }
    DefaultHttpHandler(path, headers, parameters, in, out);
}
