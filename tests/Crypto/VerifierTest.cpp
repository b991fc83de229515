// Peer certificate verification: the policy, host-name matching and logged decisions,
// driven by OpenSSL's own chain verification (X509_verify_cert).

#include <atomic>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/BioBox.h"
#include "Crypto/Certificate.h"
#include "Crypto/CertificateVerifier.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestPki.h"
#include "TestUtil.h"

using namespace CryptoTest;

namespace
{

Smart_X509::Unique ReadPem(const std::string& pem)
{
    BioBox box(pem);
    return Smart_X509::Unique(PEM_read_bio_X509(box.bio, nullptr, nullptr, nullptr));
}

thread_local const CertificateVerifier* t_verifier = nullptr;
thread_local int t_calls = 0;

int Callback(int preverified, X509_STORE_CTX* ctx)
{
    ++t_calls;
    return t_verifier->Verify(ctx, preverified != 0) ? 1 : 0;
}

// Runs OpenSSL's chain verification of `leaf` against `trusted` with the verifier as callback.
bool VerifyChain(const CertificateVerifier& verifier, const std::string& leaf, const std::string& trusted,
                 int* calls = nullptr)
{
    X509_STORE* store = X509_STORE_new();
    if (!trusted.empty())
    {
        auto ca = ReadPem(trusted);
        X509_STORE_add_cert(store, ca.get());
    }
    auto cert = ReadPem(leaf);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, cert.get(), nullptr);
    X509_STORE_CTX_set_verify_cb(ctx, &Callback);
    t_verifier = &verifier;
    t_calls = 0;
    const bool ok = X509_verify_cert(ctx) == 1;
    if (calls != nullptr)
    {
        *calls = t_calls;
    }
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return ok;
}

// Peer names must differ between tests: the history of logged lines is process-wide.
std::string UniquePeer(const std::string& base)
{
    static std::atomic<int> n{0};
    return base + "#" + std::to_string(++n);
}

VerifyParameters WithName(const std::string& name)
{
    VerifyParameters p;
    p.handlers.push_back(std::make_shared<VerifyCommonName>(name));
    return p;
}

struct CountingHandler : VerifyHandler
{
    mutable int calls = 0;
    bool Verify(const Certificate&) const override { return ++calls > 0; }
    std::string Description() const override { return "count"; }
};

struct ThrowingHandler : VerifyHandler
{
    bool Verify(const Certificate&) const override { VELOR_THROW(InternalErrorException("handler broke")); }
    std::string Description() const override { return "throws"; }
};

} // namespace

TEST(VerifyCommonNameTest, HostNameRules)
{
    struct Case
    {
        std::string cert;
        std::string expected;
        bool match;
    };
    const std::vector<Case> cases = {
        {"hub", "hub.example.test", true},
        {"hub", "HUB.Example.TEST", true},       // case is ignored
        {"hub", "ignored.example.test", false},  // the common name does not count beside SANs
        {"hub", "a.wild.example.test", true},    // wildcard: one leftmost label
        {"hub", "a.b.wild.example.test", false}, // ... never two
        {"hub", "wild.example.test", false},     // ... nor none
        {"hub", "127.0.0.1", true},              // IP address entries
        {"hub", "127.0.0.2", false},
        {"hub", "", false},                       // an empty name matches nothing
        {"cnOnly", "cn-only.example.test", true}, // no SAN: the common name is used
        {"cnOnly", "CN-ONLY.example.test", true},
        {"cnOnly", "other.example.test", false},
        {"partialWildcard", "foo.example.test", false}, // no wildcard inside a label
        {"hub", "hub.example.test.", false},
    };
    for (const auto& c : cases)
    {
        const Certificate cert(ReadPem(Pki().Pem(c.cert)));
        EXPECT_EQ(VerifyCommonName(c.expected).Verify(cert), c.match) << c.cert << " vs '" << c.expected << "'";
    }
    EXPECT_EQ(VerifyCommonName("x.test").Description(), "Verify that the common name matches x.test");
}

TEST(VerifyParametersTest, OutgoingParamsNeedANameUnlessExplicitlyWaived)
{
    const VerifyParameters p = MakeOutgoingVerifyParams("vol.example.test");
    EXPECT_FALSE(p.acceptEverything);
    EXPECT_FALSE(p.acceptNoCertificate);
    EXPECT_EQ(p.caCertificates, GetCertificateAuthorityList());
    ASSERT_EQ(p.handlers.size(), 1u);
    EXPECT_EQ(p.handlers[0]->Description(), "Verify that the common name matches vol.example.test");
    EXPECT_THROW(MakeOutgoingVerifyParams(""), InvalidArgumentException);
    EXPECT_TRUE(MakeOutgoingVerifyParamsWithoutNameCheck().handlers.empty());
    // A bundle as a build is given one: comments and text between the blocks, an unterminated last block.
    const std::vector<std::string> pems = {Pki().Pem("ca"), Pki().Pem("hub"), Pki().Pem("cnOnly")};
    const std::string bundle = "# trusted by hub connections\n" + pems[0] + "\nsubject=hub\n" + pems[1] + pems[2] +
                               "-----BEGIN CERTIFICATE-----\nMIIBcut";
    const auto entries = SplitCertificateBundle(bundle);
    EXPECT_EQ(entries, pems);
    EXPECT_TRUE(SplitCertificateBundle("no certificate here").empty());
    const auto ca = ReadPem(entries.at(0));
    ASSERT_NE(ca, nullptr);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca.get());
    const auto hub = ReadPem(entries.at(1));
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, hub.get(), nullptr);
    EXPECT_EQ(X509_verify_cert(ctx), 1); // the split CA entry is the one that signed the hub's certificate
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);

    // Each built-in entry (from the bundle given to the build, if any) is one readable certificate.
    for (const std::string& pem : GetCertificateAuthorityList())
    {
        EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
        EXPECT_NE(ReadPem(pem), nullptr);
        EXPECT_EQ(pem.find("BEGIN CERTIFICATE", 12), std::string::npos);
    }
    if (const char* expected = std::getenv("VELOR_EXPECTED_BUILTIN_CA_COUNT"))
    {
        EXPECT_EQ(GetCertificateAuthorityList().size(), std::stoul(expected));
    }
}

TEST(CertificateVerifierTest, ChainVerdicts)
{
    struct Case
    {
        std::string leaf;
        std::string trusted;
        std::string name;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"hub", "ca", "hub.example.test", true},        {"hub", "ca", "evil.example.test", false},
        {"expired", "ca", "hub.example.test", false},   {"wrongCa", "ca", "hub.example.test", false},
        {"hub", "", "hub.example.test", false}, // empty trust store
        {"cnOnly", "ca", "cn-only.example.test", true},
    };
    for (const auto& c : cases)
    {
        CertificateVerifier verifier("CryptoTest.Verifier", UniquePeer(c.name), WithName(c.name));
        EXPECT_EQ(VerifyChain(verifier, Pki().Pem(c.leaf), c.trusted.empty() ? "" : Pki().Pem(c.trusted)), c.accepted)
            << c.leaf << " / " << c.name;
    }

    VerifyParameters everything;
    everything.acceptEverything = true;
    CertificateVerifier lax("CryptoTest.Verifier", UniquePeer("lax"), everything);
    EXPECT_TRUE(VerifyChain(lax, Pki().Pem("expired"), ""));
}

TEST(CertificateVerifierTest, LogsEachDistinctDecisionOnce)
{
    LogCapture log("CryptoTest.VerifierLog");
    const std::string peer = UniquePeer("hub.example.test");
    auto counting = std::make_shared<CountingHandler>();
    VerifyParameters p = WithName("hub.example.test");
    p.handlers.push_back(counting);
    CertificateVerifier verifier("CryptoTest.VerifierLog", peer, p);

    int calls = 0;
    ASSERT_TRUE(VerifyChain(verifier, Pki().Pem("hub"), Pki().Pem("ca"), &calls));
    EXPECT_GE(calls, 2);               // one call per chain element
    EXPECT_EQ(counting->calls, calls); // each examines the peer's own certificate
    EXPECT_EQ(log.Count("Certificate verified for " + peer), 1u);
    const auto lines = log.Records();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[0].text, "Certificate verified for " + peer +
                                 " Subject=[CN = ignored.example.test] Serial=0100 acceptEverything=0"
                                 " acceptNoCertificate=0 preVerify: 0 ok");

    // A second handshake with the same certificate logs nothing new.
    ASSERT_TRUE(VerifyChain(verifier, Pki().Pem("hub"), Pki().Pem("ca")));
    EXPECT_EQ(log.Records().size(), 1u);

    // A refused name: summary at level 3, then the text dump and the PEM text.
    log.Clear();
    const std::string badPeer = UniquePeer("evil");
    CertificateVerifier refusing("CryptoTest.VerifierLog", badPeer, WithName("evil.example.test"));
    EXPECT_FALSE(VerifyChain(refusing, Pki().Pem("hub"), Pki().Pem("ca")));
    const auto failed = log.Records();
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed[0].level, LogLevel::Error);
    EXPECT_EQ(failed[0].text.rfind("Failed: Verify that the common name matches evil.example.test for " + badPeer, 0),
              0u);
    EXPECT_EQ(log.Count("-----BEGIN CERTIFICATE-----"), 1u);
    EXPECT_GE(log.Count("Subject Public Key Info"), 1u);
    const size_t before = log.Records().size();
    EXPECT_FALSE(VerifyChain(refusing, Pki().Pem("hub"), Pki().Pem("ca")));
    EXPECT_EQ(log.Records().size(), before); // still refused, nothing repeated

    log.Clear();
    CertificateVerifier expired("CryptoTest.VerifierLog", UniquePeer("expired"), WithName("hub.example.test"));
    EXPECT_FALSE(VerifyChain(expired, Pki().Pem("expired"), Pki().Pem("ca")));
    EXPECT_GE(log.Count("Failing with a preverified error"), 1u);
    EXPECT_GE(log.Count("preVerify: 10 certificate has expired"), 1u);
}

TEST(CertificateVerifierTest, ThrowingHandlerAndMissingCertificateRefuse)
{
    LogCapture log("CryptoTest.VerifierThrow");
    VerifyParameters p;
    p.handlers.push_back(std::make_shared<ThrowingHandler>());
    const std::string peer = UniquePeer("thrower");
    CertificateVerifier verifier("CryptoTest.VerifierThrow", peer, p);
    EXPECT_FALSE(VerifyChain(verifier, Pki().Pem("hub"), Pki().Pem("ca")));
    ASSERT_GE(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].level, LogLevel::Fatal);
    EXPECT_EQ(log.Records()[0].text.rfind("Exception thrown during verification callback for " + peer + ": *** ", 0),
              0u);

    // A store context without a certificate.
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    log.Clear();
    const std::string noCertPeer = UniquePeer("nocert");
    CertificateVerifier strict("CryptoTest.VerifierThrow", noCertPeer, VerifyParameters{});
    EXPECT_FALSE(strict.Verify(ctx, true));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].level, LogLevel::Error);
    EXPECT_EQ(log.Records()[0].text,
              "No certificate for " + noCertPeer + " acceptEverything=0 acceptNoCertificate=0 preVerify: 0 ok");
    VerifyParameters allowNone;
    allowNone.acceptNoCertificate = true;
    EXPECT_TRUE(CertificateVerifier("CryptoTest.VerifierThrow", UniquePeer("none"), allowNone).Verify(ctx, true));
    X509_STORE_CTX_free(ctx);
}
