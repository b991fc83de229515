// TLS contexts, SNI and peer checks in real handshakes: against `openssl s_server` on
// 127.0.0.1, and between our own client and server contexts over a socket pair.

#include <chrono>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Crypto/SNISetter.h"
#include "Crypto/TLSContext.h"
#include "Crypto/TLSContextFactory.h"
#include "Platform/SystemException.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestPki.h"
#include "TestUtil.h"

extern char** environ;

using namespace CryptoTest;

namespace
{

void SetTimeouts(int fd)
{
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

int ConnectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        close(fd);
        return -1;
    }
    SetTimeouts(fd);
    return fd;
}

// `openssl s_server` on 127.0.0.1, started by the test and stopped by its pid.
class OpensslServer
{
public:
    // A free port can be taken by another process before the server binds it; the server then exits at
    // once, and the start is tried again on another port.
    OpensslServer(const std::string& cert, const std::string& key, const std::vector<std::string>& options)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            m_port = FreePort();
            if (Start(cert, key, options))
            {
                return;
            }
        }
        throw std::runtime_error("openssl s_server did not start");
    }
    ~OpensslServer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    int Port() const { return m_port; }

private:
    bool Start(const std::string& cert, const std::string& key, const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_port),
                                         "-cert",   cert,       "-key",    key,
                                         "-www",    "-quiet"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
        {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ) != 0)
        {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 400 && m_pid > 0; ++i)
        {
            const int fd = ConnectLoopback(m_port);
            if (fd >= 0)
            {
                close(fd);
                return true;
            }
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_pid = -1; // exited (its port was taken): nothing left to stop
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        return false;
    }

    int m_port = 0;
    pid_t m_pid = -1;
};

struct ClientResult
{
    bool connected = false;
    int version = 0;
    std::string cipher;
};

ClientResult Connect(TLSContext& context, int port)
{
    ClientResult result;
    const int fd = ConnectLoopback(port);
    if (fd < 0)
    {
        return result;
    }
    SSL* ssl = SSL_new(context.NativeHandle());
    context.ConfigureSession(ssl);
    SSL_set_fd(ssl, fd);
    result.connected = SSL_connect(ssl) == 1;
    if (result.connected)
    {
        result.version = SSL_version(ssl);
        result.cipher = SSL_get_cipher_name(ssl);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(fd);
    ERR_clear_error();
    return result;
}

TLSContextFactory::Params ClientParams(const std::string& expectedName, const std::string& sni)
{
    TLSContextFactory::Params params;
    params.outgoing.caCertificates = {Pki().Pem("ca")};
    params.outgoing.handlers.push_back(std::make_shared<VerifyCommonName>(expectedName));
    params.sessionHandlers.push_back(std::make_shared<SNISetter>(sni));
    return params;
}

struct PairResult
{
    bool client = false;
    bool server = false;
};

// Handshake of our client context with a server SSL_CTX over a socket pair.
PairResult Handshake(TLSContext* client, SSL_CTX* clientRaw, SSL_CTX* server)
{
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    SetTimeouts(fds[0]);
    SetTimeouts(fds[1]);
    auto serverSide = std::async(std::launch::async,
                                 [&]
                                 {
                                     SSL* ssl = SSL_new(server);
                                     SSL_set_fd(ssl, fds[1]);
                                     const bool ok = SSL_accept(ssl) == 1;
                                     if (ok)
                                     {
                                         SSL_shutdown(ssl);
                                     }
                                     else
                                     {
                                         shutdown(fds[1], SHUT_RDWR); // let the client see the end at once
                                     }
                                     SSL_free(ssl);
                                     ERR_clear_error();
                                     return ok;
                                 });
    SSL* ssl = SSL_new(client != nullptr ? client->NativeHandle() : clientRaw);
    if (client != nullptr)
    {
        client->ConfigureSession(ssl);
    }
    SSL_set_fd(ssl, fds[0]);
    PairResult result;
    result.client = SSL_connect(ssl) == 1;
    if (!result.client)
    {
        shutdown(fds[0], SHUT_RDWR);
    }
    result.server = serverSide.get();
    if (result.client)
    {
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    close(fds[0]);
    close(fds[1]);
    return result;
}

TLSContextFactory ServerFactory(bool verifyIncoming = false)
{
    TLSContextFactory::Params params;
    params.certificate = Pki().Chain("hub");
    params.privateKey = Pki().Key("hub");
    params.verifyIncoming = verifyIncoming;
    params.incoming.caCertificates = {Pki().Pem("ca")};
    return TLSContextFactory(params);
}

} // namespace

TEST(TlsClientTest, AgainstOpensslServer)
{
    OpensslServer tls12(Pki().File("hub-chain.pem"), Pki().File("hub.key"), {"-tls1_2"});
    struct Case
    {
        std::string name;
        bool connects;
    };
    for (const Case& c : std::vector<Case>{{"hub.example.test", true},
                                           {"a.wild.example.test", true},
                                           {"evil.example.test", false},
                                           {"ignored.example.test", false}})
    {
        auto ctx = TLSContextFactory(ClientParams(c.name, c.name)).CreateClientCtx(c.name);
        const ClientResult r = Connect(*ctx, tls12.Port());
        EXPECT_EQ(r.connected, c.connects) << c.name;
        if (r.connected)
        {
            EXPECT_EQ(r.version, TLS1_2_VERSION);
        }
    }
    // No CA at all: every server certificate fails pre-verification.
    TLSContextFactory::Params noCa = ClientParams("hub.example.test", "hub.example.test");
    noCa.outgoing.caCertificates.clear();
    EXPECT_FALSE(Connect(*TLSContextFactory(noCa).CreateClientCtx("hub"), tls12.Port()).connected);

    OpensslServer expired(Pki().File("expired.pem"), Pki().File("expired.key"), {"-tls1_2"});
    EXPECT_FALSE(
        Connect(*TLSContextFactory(ClientParams("hub.example.test", "hub.example.test")).CreateClientCtx("hub"),
                expired.Port())
            .connected);
    OpensslServer wrongCa(Pki().File("wrongCa.pem"), Pki().File("wrongCa.key"), {"-tls1_2"});
    EXPECT_FALSE(
        Connect(*TLSContextFactory(ClientParams("hub.example.test", "hub.example.test")).CreateClientCtx("hub"),
                wrongCa.Port())
            .connected);
}

TEST(TlsClientTest, OnlyTls12IsSpoken)
{
    OpensslServer tls11(Pki().File("hub-chain.pem"), Pki().File("hub.key"),
                        {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"});
    OpensslServer tls13(Pki().File("hub-chain.pem"), Pki().File("hub.key"), {"-tls1_3"});
    const auto factory = TLSContextFactory(ClientParams("hub.example.test", "hub.example.test"));
    EXPECT_FALSE(Connect(*factory.CreateClientCtx("hub"), tls11.Port()).connected);
    EXPECT_FALSE(Connect(*factory.CreateClientCtx("hub"), tls13.Port()).connected);

    // No anonymous, null or weak cipher is ever offered.
    auto ctx = factory.CreateClientCtx("hub");
    SSL* ssl = SSL_new(ctx->NativeHandle());
    STACK_OF(SSL_CIPHER)* ciphers = SSL_get1_supported_ciphers(ssl);
    ASSERT_GT(sk_SSL_CIPHER_num(ciphers), 0);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
    {
        const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
        const std::string name = SSL_CIPHER_get_name(cipher);
        EXPECT_NE(SSL_CIPHER_get_auth_nid(cipher), NID_auth_null) << name;
        EXPECT_NE(SSL_CIPHER_get_cipher_nid(cipher), NID_undef) << name;
        for (const char* weak : {"RC4", "DES", "IDEA", "NULL", "ADH", "AECDH"})
        {
            EXPECT_EQ(name.find(weak), std::string::npos) << name;
        }
    }
    sk_SSL_CIPHER_free(ciphers);
    SSL_free(ssl);
    EXPECT_EQ(SSL_CTX_get_verify_mode(ctx->NativeHandle()), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT);
    EXPECT_NE(SSL_CTX_get_options(ctx->NativeHandle()) & SSL_OP_NO_COMPRESSION, 0u);
}

TEST(TlsServerTest, ServerContextsAndServerNameCallbacks)
{
    TLSContextFactory::Params none;
    EXPECT_EQ(TLSContextFactory(none).CreateServerCtx(nullptr), nullptr);
    none.certificate = Pki().Pem("hub");
    EXPECT_EQ(TLSContextFactory(none).CreateServerCtx(nullptr), nullptr);

    auto seen = std::make_shared<std::vector<std::string>>();
    auto callbacks = std::make_shared<ServerCallbacks>();
    callbacks->serverNameCallback = [seen](const std::string& name)
    {
        seen->push_back(name);
        return name == "hub.example.test" || name.empty();
    };
    auto server = ServerFactory().CreateServerCtx(callbacks);
    ASSERT_NE(server, nullptr);
    server->ConfigureSession(nullptr); // no session handlers on a server context
    EXPECT_EQ(SSL_CTX_get_options(server->NativeHandle()) & SSL_OP_NO_TLSv1_1,
              static_cast<uint64_t>(SSL_OP_NO_TLSv1_1));

    auto accepted = TLSContextFactory(ClientParams("hub.example.test", "hub.example.test")).CreateClientCtx("hub");
    EXPECT_TRUE(Handshake(accepted.get(), nullptr, server->NativeHandle()).client);
    auto refused = TLSContextFactory(ClientParams("hub.example.test", "other.example.test")).CreateClientCtx("hub");
    const PairResult r = Handshake(refused.get(), nullptr, server->NativeHandle());
    EXPECT_FALSE(r.client);
    EXPECT_FALSE(r.server);
    TLSContextFactory::Params noSni = ClientParams("hub.example.test", "");
    noSni.sessionHandlers.clear();
    EXPECT_TRUE(
        Handshake(TLSContextFactory(noSni).CreateClientCtx("hub").get(), nullptr, server->NativeHandle()).client);
    EXPECT_EQ(*seen, (std::vector<std::string>{"hub.example.test", "other.example.test", ""}));

    // A client that offers only TLS 1.1 or only TLS 1.3 cannot connect.
    for (int version : {TLS1_1_VERSION, TLS1_3_VERSION})
    {
        SSL_CTX* old = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(old, version);
        SSL_CTX_set_max_proto_version(old, version);
        SSL_CTX_set_cipher_list(old, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_verify(old, SSL_VERIFY_NONE, nullptr);
        EXPECT_FALSE(Handshake(nullptr, old, server->NativeHandle()).server) << version;
        SSL_CTX_free(old);
    }
}

TEST(TlsServerTest, ClientCertificatesWhenVerifyingIncoming)
{
    auto server = ServerFactory(true).CreateServerCtx(nullptr);
    TLSContextFactory::Params withCert = ClientParams("hub.example.test", "hub.example.test");
    withCert.certificate = Pki().Pem("cnOnly");
    withCert.privateKey = Pki().Key("cnOnly");
    EXPECT_TRUE(
        Handshake(TLSContextFactory(withCert).CreateClientCtx("hub").get(), nullptr, server->NativeHandle()).server);

    // Only one of certificate and key: no client certificate is presented, the server refuses.
    TLSContextFactory::Params halfCert = withCert;
    halfCert.privateKey.clear();
    EXPECT_FALSE(
        Handshake(TLSContextFactory(halfCert).CreateClientCtx("hub").get(), nullptr, server->NativeHandle()).server);

    // A client certificate from another CA is refused.
    TLSContextFactory::Params foreign = withCert;
    foreign.certificate = Pki().Pem("wrongCa");
    foreign.privateKey = Pki().Key("wrongCa");
    EXPECT_FALSE(
        Handshake(TLSContextFactory(foreign).CreateClientCtx("hub").get(), nullptr, server->NativeHandle()).server);
}

TEST(TlsContextTest, TrustStoreInputsAndSni)
{
    // A CA string holding two certificates adds both.
    TLSContextFactory::Params two = ClientParams("hub.example.test", "hub.example.test");
    two.outgoing.caCertificates = {Pki().Pem("otherCa") + Pki().Pem("ca")};
    auto server = ServerFactory().CreateServerCtx(nullptr);
    EXPECT_TRUE(Handshake(TLSContextFactory(two).CreateClientCtx("hub").get(), nullptr, server->NativeHandle()).client);

    TLSContextFactory::Params empty = two;
    empty.outgoing.caCertificates = {""};
    try
    {
        TLSContextFactory(empty).CreateClientCtx("hub");
        FAIL();
    }
    catch (const boost::system::system_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("add_certificate_authority"), std::string::npos) << e.what();
    }

    LogCapture rootLog("");
    SSL_CTX* raw = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(raw);
    for (const std::string& name : {std::string(), std::string(256, 'a')})
    {
        SNISetter setter(name);
        EXPECT_THROW(setter.Handle(ssl), SystemException) << name.size();
    }
    EXPECT_GE(rootLog.Count("Failed to configure the SSL SNI Hostname: "), 2u);
    SNISetter("hub.example.test").Handle(ssl);
    EXPECT_STREQ(SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name), "hub.example.test");
    SNISetter("ignored").Handle(nullptr);
    SSL_free(ssl);
    SSL_CTX_free(raw);
}
