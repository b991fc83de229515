// A hub service call through ProxyBase beside a bare Asio + OpenSSL exchange of the same frame bytes.
//
//   BM_ProxyRoundTrip      SendAndAwait through ProxyBase (EchoProxy) to the test hub's echo: the client's
//                          TcpActorTransport with LZ4 on, loopback TLS 1.2, the hub's transport and ServiceBase
//   BM_ProxyRoundTrip_Raw  one TLS 1.2 client and an echo server thread on loopback, Asio + OpenSSL only: the
//                          client writes the request frame the proxy sends and reads the response frame the hub
//                          sends back, built once for the same random payload
//
// Payloads are random (like encrypted metadata), 256 B and 64 KiB.

#include <memory>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "Actors/ActorSystem.h"
#include "BenchSupport.h"
#include "HubTransport.h"
#include "Service/ServiceDoubles.h"
#include "TestHub.h"
#include "TestPayload.pb.h"

namespace
{
std::string RandomPayload(size_t size)
{
    std::mt19937 random(static_cast<uint32_t>(size));
    std::string payload(size, '\0');
    for (char& c : payload)
        c = static_cast<char>(random());
    return payload;
}

TestHub::HubOptions Listening()
{
    TestHub::HubOptions options;
    options.listen = true;
    return options;
}

void BM_ProxyRoundTrip(benchmark::State& state)
{
    const std::string payload = RandomPayload(static_cast<size_t>(state.range(0)));
    TestHub::Hub hub(Listening());
    {
        ActorSystem client;
        auto transport = TestHub::MakeClientTransport(&client, hub.GetCaPem(), hub.GetVolmarkId());
        client.RegisterTransport(transport);
        transport->RegisterHost(hub.GetVolmarkId(), {"127.0.0.1:" + std::to_string(hub.GetPort())}, hub.GetVolmarkId());
        if (!TestHub::WaitConnected(*transport, hub.GetVolmarkId()))
        {
            state.SkipWithError("the client did not connect to the test hub");
            return;
        }
        ActorRef service = client.GetActorFor(TestHub::HubServiceUri(hub.GetVolmarkId(), "Test"));
        ActorRef proxy = client.CreateActorOf("EchoProxy", [service]
                                              { return new ServiceTest::EchoProxy(service, nullptr, nullptr); });
        for (auto _ : state)
        {
            std::string echoed =
                ExternCall(MessagePriority::Normal, proxy, &ServiceTest::EchoApi::Echo, payload, int64_t(30000));
            benchmark::DoNotOptimize(echoed);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
        client.Destroy(30);
    }
    hub.Stop();
}

// The frame bytes of one message: fixed header, options (sender, actor), zero padding, body.
std::string Frame(int16_t typeId, const std::string& sender, const std::string& actor, const std::string& body)
{
    std::string options;
    auto name = [&](char type, const std::string& text)
    {
        if (text.empty())
            return;
        const uint16_t length = static_cast<uint16_t>(text.size() + 4);
        options += type;
        options += '\0';
        options += static_cast<char>(length >> 8);
        options += static_cast<char>(length & 0xff);
        options += text;
    };
    name(1, sender);
    name(2, actor);
    options.append((4 - options.size() % 4) % 4, '\0');
    const uint16_t headerLength = static_cast<uint16_t>(8 + options.size());
    const uint32_t bodyLength = static_cast<uint32_t>(body.size());
    std::string frame;
    frame += static_cast<char>(typeId >> 8);
    frame += static_cast<char>(typeId & 0xff);
    frame += static_cast<char>(headerLength >> 8);
    frame += static_cast<char>(headerLength & 0xff);
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += static_cast<char>((bodyLength >> shift) & 0xff);
    return frame + options + body;
}

// Reads one frame (fixed header, then the rest in one read) into `buffer`.
template <class Stream> void ReadFrame(Stream& stream, std::string& buffer)
{
    unsigned char fixed[8];
    boost::asio::read(stream, boost::asio::buffer(fixed, 8));
    const size_t rest = (size_t(fixed[2]) << 8 | fixed[3]) - 8 +
                        (size_t(fixed[4]) << 24 | size_t(fixed[5]) << 16 | size_t(fixed[6]) << 8 | fixed[7]);
    buffer.resize(rest);
    boost::asio::read(stream, boost::asio::buffer(buffer.data(), rest));
}

void BM_ProxyRoundTrip_Raw(benchmark::State& state)
{
    namespace ssl = boost::asio::ssl;
    using boost::asio::ip::tcp;
    const std::string payload = RandomPayload(static_cast<size_t>(state.range(0)));
    // The certificate and the CA of the test hub, so that both sides verify as the real path does.
    TestHub::Hub pki(Listening());

    ServiceBaseProto::RequestMsg request;
    request.set_requestid(uint64_t(1) << 32);
    request.set_versionmajor(3);
    request.set_versionminor(7);
    request.set_versionpatch(8432);
    request.set_timeoutms(30000);
    request.MutableExtension(HubTest::TestRequestMsg::testRequest)->set_payload(payload);
    ServiceBaseProto::ResponseMsg response;
    response.set_requestid(request.requestid());
    response.mutable_error()->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
    response.set_versionmajor(3);
    response.set_versionminor(7);
    response.set_versionpatch(8432);
    response.MutableExtension(HubTest::TestResponseMsg::testResponse)->set_payload(payload);
    const std::string requestFrame =
        Frame(10, "EchoProxy", "/" + pki.GetVolmarkId() + "/TestService", request.SerializeAsString());
    const std::string responseFrame = Frame(11, "", "/EchoProxy", response.SerializeAsString());

    boost::asio::io_context io;
    ssl::context serverContext(ssl::context::tlsv12_server);
    serverContext.use_certificate_chain(boost::asio::buffer(pki.GetCertificateChain()));
    serverContext.use_private_key(boost::asio::buffer(pki.GetPrivateKey()), ssl::context::pem);
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    std::thread server(
        [&]
        {
            boost::system::error_code error;
            ssl::stream<tcp::socket> stream(io, serverContext);
            acceptor.accept(stream.lowest_layer(), error);
            if (error)
                return;
            stream.lowest_layer().set_option(tcp::no_delay(true), error);
            stream.handshake(ssl::stream_base::server, error);
            std::string buffer;
            try
            {
                for (;;)
                {
                    ReadFrame(stream, buffer);
                    boost::asio::write(stream, boost::asio::buffer(responseFrame));
                }
            }
            catch (const boost::system::system_error&)
            {
                // The client closed the connection.
            }
        });

    ssl::context clientContext(ssl::context::tlsv12_client);
    clientContext.add_certificate_authority(boost::asio::buffer(pki.GetCaPem()));
    clientContext.set_verify_mode(ssl::verify_peer);
    clientContext.set_verify_callback(ssl::host_name_verification(pki.GetVolmarkId()));
    {
        ssl::stream<tcp::socket> stream(io, clientContext);
        stream.lowest_layer().connect(acceptor.local_endpoint());
        stream.lowest_layer().set_option(tcp::no_delay(true));
        stream.handshake(ssl::stream_base::client);
        std::string buffer;
        for (auto _ : state)
        {
            boost::asio::write(stream, boost::asio::buffer(requestFrame));
            ReadFrame(stream, buffer);
            benchmark::DoNotOptimize(buffer.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
        boost::system::error_code ignored;
        stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream.lowest_layer().close(ignored);
    }
    server.join();
    pki.Stop();
}
} // namespace

BENCHMARK(BM_ProxyRoundTrip)->Arg(256)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_ProxyRoundTrip_Raw)->Arg(256)->Arg(64 << 10)->UseRealTime();
