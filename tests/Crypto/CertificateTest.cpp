// X.509 certificate and name views.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Crypto/BioBox.h"
#include "Crypto/Certificate.h"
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

// A self-signed certificate built in memory; `fill` sets its names (and may change more).
Smart_X509::Unique MakeBare(const std::function<void(X509*)>& fill)
{
    Smart_X509::Unique x509(X509_new());
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_set_pubkey(x509.get(), key);
    fill(x509.get());
    X509_set_issuer_name(x509.get(), X509_get_subject_name(x509.get()));
    X509_sign(x509.get(), key, EVP_sha256());
    EVP_PKEY_free(key);
    return x509;
}

} // namespace

TEST(CertificateTest, ReadsDerivedMembersOfARealCertificate)
{
    const Certificate cert(ReadPem(Pki().Pem("hub")));
    EXPECT_EQ(cert.GetVersion(), 2);
    EXPECT_NE(cert.GetPublicKey(), nullptr);
    ASSERT_EQ(cert.GetFingerprint().size(), 40u);
    EXPECT_EQ(cert.GetFingerprint().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(cert.Subject().GetCommonName(), "ignored.example.test");
    EXPECT_EQ(cert.Issuer().GetCommonName(), "Velor Test CA");
    EXPECT_EQ(cert.Subject().ToString(), "CN = ignored.example.test");

    const MemRange serial = cert.Serial();
    ASSERT_EQ(serial.Size(), 2u);
    EXPECT_EQ(serial.Data()[0], '\x01');
    EXPECT_EQ(serial.Data()[1], '\x00');

    const std::string dump = cert.ToString();
    EXPECT_NE(dump.find("Subject: CN"), std::string::npos) << dump;
    EXPECT_NE(dump.find("ignored.example.test"), std::string::npos);
    EXPECT_NE(dump.find("X509v3 Subject Alternative Name"), std::string::npos);
    EXPECT_EQ(cert.Write(), Pki().Pem("hub"));

    // The fingerprint is the SHA-1 of the DER form, as the command line prints it.
    const auto r = RunCommand("openssl x509 -noout -fingerprint -sha1 -in " + Pki().File("hub.pem"));
    std::string expected = r.output.substr(r.output.find('=') + 1);
    expected.erase(std::remove_if(expected.begin(), expected.end(), [](char c) { return c == ':' || c == '\n'; }),
                   expected.end());
    EXPECT_EQ(cert.GetFingerprint(), expected);
}

TEST(CertificateTest, NameEntriesFirstOnlyRawBytesAndCached)
{
    const Certificate two(ReadPem(Pki().Pem("twoCn")));
    EXPECT_EQ(two.Subject().GetCommonName(), "first.example.test");

    const Certificate none(MakeBare(
        [](X509* x)
        {
            X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "O", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("Org"), -1, -1, 0);
        }));
    EXPECT_EQ(none.Subject().GetCommonName(), "");
    EXPECT_EQ(none.Subject().CachedEntryCount(), 1u);
    EXPECT_EQ(none.Subject().GetCommonName(), "");
    EXPECT_EQ(none.Subject().CachedEntryCount(), 1u);
    EXPECT_EQ(none.Subject().GetEntry(NID_organizationName), "Org");
    EXPECT_EQ(none.Subject().CachedEntryCount(), 2u);

    // A BMPString common name comes back as its raw two-byte characters.
    const std::string bmp("\0h\0u\0b", 6);
    const Certificate wide(MakeBare(
        [&](X509* x)
        {
            X509_NAME_add_entry_by_NID(X509_get_subject_name(x), NID_commonName, V_ASN1_BMPSTRING,
                                       reinterpret_cast<const unsigned char*>(bmp.data()), static_cast<int>(bmp.size()),
                                       -1, 0);
        }));
    EXPECT_EQ(wide.Subject().GetCommonName(), bmp);
}

TEST(CertificateTest, AttachToSharesTheReferenceAndVersionOutOfRange)
{
    EXPECT_EQ(Certificate::AttachTo(nullptr), nullptr);
    X509* raw = ReadPem(Pki().Pem("cnOnly")).release();
    {
        auto attached = Certificate::AttachTo(raw);
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached->Subject().GetCommonName(), "cn-only.example.test");
    }
    // The caller's reference is still valid after the Certificate released its own.
    EXPECT_NE(X509_get_subject_name(raw), nullptr);
    X509_free(raw);

    bool versionSet = true;
    Smart_X509::Unique odd = MakeBare([&](X509* x) { versionSet = X509_set_version(x, 7) == 1; });
    if (!versionSet)
    {
        GTEST_SKIP() << "this OpenSSL refuses version fields outside 0..2";
    }
    EXPECT_EQ(Certificate(std::move(odd)).GetVersion(), 2147483647);
}
