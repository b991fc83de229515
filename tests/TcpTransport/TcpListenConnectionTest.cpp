// The listener: port 0, a port already taken, a factory that throws, an empty accept slot, stop with an
// accept in flight, and the refusal to serve without a server TLS context.

#include <gtest/gtest.h>

#include "Actors/TcpTransport/TcpListenConnection.h"
#include "Common/Exception/CommonExceptions.h"
#include "ConnectionHarness.h"
#include "TestSupport/LogCapture.h"

using namespace ConnectionTest;

namespace
{

class TcpListenConnectionTest : public ::testing::Test
{
protected:
    std::shared_ptr<TcpListenConnection> Make(uint16_t port, AcceptedConnectionFactory connectionFactory)
    {
        return std::make_shared<TcpListenConnection>(
            &io.io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), factory,
            connectionFactory, "Test");
    }
    static void Stop(const std::shared_ptr<TcpListenConnection>& listener)
    {
        std::promise<void> stopped;
        listener->AsyncStop([&stopped] { stopped.set_value(); });
        stopped.get_future().wait();
    }
    // Connects a plain socket and waits until the listener closed it or kept it (a byte or an end).
    bool ConnectAndSeeClosed(uint16_t port)
    {
        boost::asio::io_context local;
        boost::asio::ip::tcp::socket socket(local);
        socket.connect({boost::asio::ip::address_v4::loopback(), port});
        char byte;
        boost::system::error_code error;
        socket.read_some(boost::asio::buffer(&byte, 1), error);
        return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
    }

    IoThread io;
    TcpActorMessageFactory factory;
};

TEST_F(TcpListenConnectionTest, ListensOnAChosenPortAndHandsOutEveryConnection)
{
    LogCapture log("Test.ListenConnection", LogLevel::Debug);
    std::promise<std::shared_ptr<TcpConnectionBase>> first;
    auto listener = Make(0, &CreateTcpConnection);
    int accepts = 0;
    listener->OnAccept = Delegate<void(std::shared_ptr<TcpConnectionBase>)>(
        [&](std::shared_ptr<TcpConnectionBase> connection)
        {
            if (accepts++ == 0)
                first.set_value(connection);
        });
    listener->Listen();
    const uint16_t port = listener->GetEndpoint().port();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(log.Contains("Listening on 127.0.0.1:" + std::to_string(port))) << log.All();

    boost::asio::io_context local;
    boost::asio::ip::tcp::socket socket(local);
    socket.connect({boost::asio::ip::address_v4::loopback(), port});
    auto connection = first.get_future().get();
    EXPECT_EQ(connection->GetState(), TcpConnectionState::Connected);
    EXPECT_EQ(connection->GetOrigin(), TcpConnectionOrigin::Remote);
    EXPECT_EQ(connection->GetRemoteEndpoint().name, "127.0.0.1:" + std::to_string(socket.local_endpoint().port()));
    io.Run(
        [&]
        {
            connection.reset();
            return 0;
        });

    // A second listener on the same port fails and can still be stopped.
    auto taken = Make(port, &CreateTcpConnection);
    EXPECT_THROW(taken->Listen(), boost::system::system_error);
    EXPECT_TRUE(log.Contains("bind or listen failed! Details: ")) << log.All();
    Stop(taken);
    Stop(listener);
    EXPECT_TRUE(log.Contains("Stopped listening on 127.0.0.1:" + std::to_string(port)));
    // A stopped listener refuses connections.
    boost::asio::ip::tcp::socket late(local);
    boost::system::error_code error;
    late.connect({boost::asio::ip::address_v4::loopback(), port}, error);
    EXPECT_TRUE(error);
}

TEST_F(TcpListenConnectionTest, AFailingFactoryCostsOneLineAndTheNextConnectionIsAccepted)
{
    LogCapture log("Test.ListenConnection", LogLevel::Error);
    int calls = 0;
    auto listener = Make(0,
                         [&calls](std::unique_ptr<boost::asio::ip::tcp::socket> socket,
                                  const TcpMessageFactory& f) -> std::shared_ptr<TcpConnectionBase>
                         {
                             if (calls++ == 0)
                                 throw std::runtime_error("no connection today");
                             return CreateTcpConnection(std::move(socket), f);
                         });
    listener->Listen();
    const uint16_t port = listener->GetEndpoint().port();
    EXPECT_TRUE(ConnectAndSeeClosed(port));
    io.Run([] { return 0; }); // the accept's handler, which closed the socket, has logged too
    EXPECT_TRUE(log.Contains("Failed to initialize accepted connection: no connection today")) << log.All();
    // The accept slot is empty: the second connection is made, released and so closed.
    EXPECT_TRUE(ConnectAndSeeClosed(port));
    EXPECT_EQ(calls, 2);
    Stop(listener);
}

TEST_F(TcpListenConnectionTest, StopWithAnAcceptInFlightCallsNothingAndNeverListenedStopsQuietly)
{
    LogCapture log("Test.ListenConnection", LogLevel::Trace);
    auto idle = Make(0, &CreateTcpConnection);
    Stop(idle);
    EXPECT_TRUE(log.Texts().empty()) << log.All();

    int accepts = 0;
    auto listener = Make(0, &CreateTcpConnection);
    listener->OnAccept = Delegate<void(std::shared_ptr<TcpConnectionBase>)>(
        [&accepts](std::shared_ptr<TcpConnectionBase>) { ++accepts; });
    listener->Listen();
    Stop(listener);
    io.Run([] { return 0; }); // the aborted accept has completed
    EXPECT_EQ(accepts, 0);
    EXPECT_FALSE(log.Contains("Failed to accept")) << log.All();
}

TEST_F(TcpListenConnectionTest, RefusesToServeWithoutAServerContext)
{
    TLSContextFactory::Params withoutCertificate;
    const auto none = TLSContextFactory(withoutCertificate).CreateServerCtx(nullptr);
    ASSERT_EQ(none, nullptr);
    try
    {
        TcpListenConnection::RequireServerContext(none);
        FAIL() << "a listener without a server context must be refused";
    }
    catch (const InvalidStateException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "A listener needs a server TLS context.");
    }
    EXPECT_NO_THROW(TcpListenConnection::RequireServerContext(ServerContext()));
}

} // namespace
