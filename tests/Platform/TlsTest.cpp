#include <fstream>
#include <thread>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "Common/Encoding/ExecuteCommand.h"
#include "Platform/CaCertificates.h"
#include "Platform/PocoSsl.h"

namespace fs = boost::filesystem;

namespace
{

// A CA and two server certificates made at test time, each served by `openssl s_server` on 127.0.0.1 for
// the lifetime of the fixture: one for "localhost", one for a name that is not the one connected to.
class TlsServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new fs::path(fs::temp_directory_path() / fs::unique_path("velor-tls-%%%%-%%%%"));
        fs::create_directories(*dir);
        auto run = [](const std::vector<std::string>& args)
        {
            std::string output;
            const int code = ExecuteCommand("openssl", args, &output);
            ASSERT_EQ(code, 0) << output;
        };
        const std::string d = dir->string();
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days",
             "2", "-subj", "/CN=Velor Test CA"});
        for (auto [index, name] : {std::pair{0, "localhost"}, std::pair{1, "velor-other.invalid"}})
        {
            const std::string base = d + "/server" + std::to_string(index);
            std::ofstream(base + ".cnf") << "subjectAltName=DNS:" << name << "\n";
            run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".csr", "-subj",
                 std::string("/CN=") + name});
            run({"x509", "-req", "-in", base + ".csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial",
                 "-out", base + ".pem", "-days", "2", "-extfile", base + ".cnf"});
            {
                Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
                ports[index] = probe.address().port();
            }
            servers[index] = new Poco::ProcessHandle(Poco::Process::launch(
                "openssl", {"s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(ports[index]), "-cert",
                            base + ".pem", "-key", base + ".key", "-www"}));
            bool up = false;
            for (int i = 0; i < 1000 && !up; ++i)
            {
                try
                {
                    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", ports[index]));
                    up = true;
                }
                catch (const Poco::Exception&)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            ASSERT_TRUE(up) << "s_server did not start";
        }
    }
    static void TearDownTestSuite()
    {
        for (auto*& server : servers)
        {
            if (!server)
                continue;
            Poco::Process::kill(*server);
            server->wait();
            delete server;
            server = nullptr;
        }
        fs::remove_all(*dir);
        delete dir;
    }

    static int Get(const std::string& host, uint16_t port, Poco::Net::Context::Ptr context)
    {
        Poco::Net::HTTPSClientSession session(host, port, context);
        session.setTimeout(Poco::Timespan(10, 0));
        Poco::Net::HTTPRequest request("GET", "/", Poco::Net::HTTPMessage::HTTP_1_0);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::string body;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
        return response.getStatus();
    }

    static inline fs::path* dir = nullptr;
    // Connects to 127.0.0.1 and verifies the server against `name` (Poco skips the name check for names
    // that resolve to a loopback address, so the tests name the server with names that do not).
    static std::string Exchange(uint16_t port, const std::string& name, Poco::Net::Context::Ptr context)
    {
        Poco::Net::SecureStreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port), name, context);
        socket.setReceiveTimeout(Poco::Timespan(10, 0));
        const std::string request = "GET / HTTP/1.0\r\n\r\n";
        socket.sendBytes(request.data(), static_cast<int>(request.size()));
        char buffer[16] = {};
        const int n = socket.receiveBytes(buffer, sizeof(buffer) - 1);
        return std::string(buffer, n > 0 ? n : 0);
    }

    static inline uint16_t ports[2] = {0, 0};
    static inline Poco::ProcessHandle* servers[2] = {nullptr, nullptr};
};

} // namespace

TEST_F(TlsServerTest, TrustedCertificateIsAccepted)
{
    auto context = MakeClientContext(CaCertificates::SYSTEM_BUNDLE, (*dir / "ca.pem").string());
    EXPECT_EQ(Get("localhost", ports[0], context), 200);
}

TEST_F(TlsServerTest, UntrustedCertificateIsRefused)
{
    auto context = MakeClientContext(CaCertificates::SYSTEM_BUNDLE, "");
    EXPECT_THROW(Get("localhost", ports[0], context), Poco::Exception);
}

TEST_F(TlsServerTest, HostNameIsVerified)
{
    auto context = MakeClientContext(CaCertificates::SYSTEM_BUNDLE, (*dir / "ca.pem").string());
    EXPECT_EQ(Exchange(ports[1], "velor-other.invalid", context).substr(0, 8), "HTTP/1.0");
    // The certificate of server 0 names "localhost", not the name asked for.
    EXPECT_THROW(Exchange(ports[0], "velor-other.invalid", context), Poco::Exception);
    auto untrusting = MakeClientContext(CaCertificates::SYSTEM_BUNDLE, "");
    EXPECT_THROW(Exchange(ports[1], "velor-other.invalid", untrusting), Poco::Exception);
}

TEST(TlsTest, SystemBundleIsLoadedAndMissingSourcesOnlyLog)
{
    if (!fs::exists(CaCertificates::SYSTEM_BUNDLE))
        GTEST_SKIP() << "no system CA bundle";
    auto context = MakeClientContext(CaCertificates::SYSTEM_BUNDLE, "/nonexistent/extra.pem");
    const auto* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context->sslContext()));
    EXPECT_GT(sk_X509_OBJECT_num(objects), 10);

    auto empty = MakeClientContext("/nonexistent/anchors.pem", "");
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(empty->sslContext()))), 0);
}

TEST(TlsTest, InitializeInstallsTheDefaultClientContextOnce)
{
    InitializePocoSsl();
    auto first = Poco::Net::SSLManager::instance().defaultClientContext();
    InitializePocoSsl();
    EXPECT_EQ(first.get(), Poco::Net::SSLManager::instance().defaultClientContext().get());
    EXPECT_EQ(first->verificationMode(), Poco::Net::Context::VERIFY_RELAXED);
}
