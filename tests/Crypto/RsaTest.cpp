// RSA keys, the RSA crypto helper and tuple encryption, cross-checked with the
// openssl command line.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Encoding/Base64.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Tuple/Tuple.h"
#include "Crypto/CryptoTuple.h"
#include "Crypto/RSACryptoHelper.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestPki.h"
#include "TestSupport/ThrownMessage.h"
#include "TestUtil.h"
#include "VelorTestPaths.h"

using namespace CryptoTest;

namespace
{

std::string Inner(const std::exception& e)
{
    return GetExceptionInnerWhat(e);
}

std::string RemoveLineBreaks(std::string text)
{
    std::string out;
    for (char c : text)
    {
        if (c != '\r' && c != '\n')
        {
            out.push_back(c);
        }
    }
    return out;
}

class RsaTest : public ::testing::Test
{
protected:
    // One generated pair per build folder: 2048-bit generation is the only slow step, and
    // CTest runs each case in a process of its own.
    static void SetUpTestSuite()
    {
        const std::string priv = std::string(VELOR_BINARY_DIR) + "/tests/Crypto/test-rsa-private.pem";
        std::string privatePem = ReadFile(priv);
        if (privatePem.empty())
        {
            privatePem = RSACryptoHelper::Create(VolmarkV6)->GetNonEncryptedRSAKeys().privateKey;
            const std::string tmp = priv + "." + std::to_string(getpid());
            WriteFile(tmp, privatePem);
            std::filesystem::rename(tmp, priv); // atomic: readers see a whole key or none
        }
        const std::string publicPem =
            RSACryptoHelper::CreateFromPrivate(privatePem, VolmarkV6)->GetNonEncryptedRSAKeys().publicKey;
        s_pair = new RSAKeyPair{publicPem, privatePem};
    }
    static void TearDownTestSuite()
    {
        delete s_pair;
        s_pair = nullptr;
    }
    static std::unique_ptr<RSACryptoHelper> Private(VolmarkVersion v)
    {
        return RSACryptoHelper::CreateFromPrivate(s_pair->privateKey, v);
    }
    static std::unique_ptr<RSACryptoHelper> Public(VolmarkVersion v)
    {
        return RSACryptoHelper::CreateFromPublic(s_pair->publicKey, v);
    }
    static RSAKeyPair* s_pair;
};
RSAKeyPair* RsaTest::s_pair = nullptr;

} // namespace

TEST_F(RsaTest, PaddingLimitsFollowTheFormatVersion)
{
    const auto v4 = Private(VolmarkV4);
    const auto v6 = Private(VolmarkV6);
    EXPECT_EQ(v4->GetEncryptionPadding(), RsaEncryptionPadding::Pkcs1);
    EXPECT_EQ(v6->GetEncryptionPadding(), RsaEncryptionPadding::Oaep);
    EXPECT_EQ(v4->GetMaxBytesDecrypted(), 245);
    EXPECT_EQ(v6->GetMaxBytesDecrypted(), 214);

    const std::string p245(245, 'a');
    EXPECT_EQ(v4->Decrypt(v4->Encrypt(p245)), p245);
    try
    {
        v6->Encrypt(p245);
        FAIL();
    }
    catch (const CryptoException& e)
    {
        EXPECT_EQ(Inner(e), "Plaintext size too big.");
    }
    const std::string p214(214, 'b');
    EXPECT_EQ(v6->Decrypt(v6->Encrypt(p214)), p214);
    EXPECT_EQ(v6->Decrypt(v6->Encrypt("")), "");
    // A block of one padding does not open under the other. The padding check of the other scheme is
    // refused almost always, but a random block passes it now and then and decodes to other bytes: what
    // must never happen is the plaintext coming back.
    const auto opens = [](const auto& helper, const std::string& text)
    {
        try
        {
            return helper->Decrypt(text) == "x";
        }
        catch (const CryptoException&)
        {
            return false;
        }
    };
    for (int round = 0; round < 4; ++round)
    {
        EXPECT_FALSE(opens(v6, v4->Encrypt("x")));
        EXPECT_FALSE(opens(v4, v6->Encrypt("x")));
    }
}

TEST_F(RsaTest, BlockTextLayoutAndBlockedDecryption)
{
    const auto helper = Private(VolmarkV6);
    const std::string text = helper->Encrypt("hello");
    ASSERT_EQ(text.size(), 352u);
    for (size_t line = 1; line <= 4; ++line)
    {
        const size_t at = line * 72 + (line - 1) * 2;
        EXPECT_EQ(text.substr(at, 2), "\r\n") << at;
    }
    EXPECT_EQ(text.substr(350), "==");
    EXPECT_EQ(helper->Decrypt(text), "hello");
    EXPECT_EQ(helper->Decrypt(RemoveLineBreaks(text)), "hello");

    const std::string blocked =
        RemoveLineBreaks(helper->Encrypt("first ")) + RemoveLineBreaks(helper->Encrypt("second"));
    ASSERT_EQ(blocked.size(), 688u);
    EXPECT_EQ(helper->DecryptBlocked(blocked), "first second");
    EXPECT_EQ(helper->DecryptBlocked(""), "");
    try
    {
        helper->DecryptBlocked(blocked.substr(1));
        FAIL();
    }
    catch (const CryptoException& e)
    {
        EXPECT_EQ(Inner(e), "Ciphertext size is not aligned on blocks.");
    }
    // Damaged blocks and oversize blocks fail instead of yielding a substitute plain text.
    std::string damaged = RemoveLineBreaks(text);
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    EXPECT_THROW(helper->Decrypt(damaged), CryptoException);
    EXPECT_THROW(Private(VolmarkV4)->Decrypt(damaged), CryptoException);
    try
    {
        helper->Decrypt(ToBase64(std::string(257, 'x')));
        FAIL();
    }
    catch (const CryptoException& e)
    {
        EXPECT_EQ(Inner(e), "Ciphertext size too big.");
    }
}

TEST_F(RsaTest, PublicKeyHelperEncryptsOnly)
{
    const auto pub = Public(VolmarkV6);
    EXPECT_EQ(pub->GetCapabilities(), 0x09);
    EXPECT_EQ(Private(VolmarkV6)->GetCapabilities(), 0x0F);
    const std::string block = pub->Encrypt("for the owner");
    EXPECT_EQ(Private(VolmarkV6)->Decrypt(block), "for the owner");
    EXPECT_THROW(pub->Decrypt(block), InvalidStateException);
    EXPECT_THROW(pub->DecryptBlocked(RemoveLineBreaks(block)), InvalidStateException);
    try
    {
        pub->Sign("data");
        FAIL();
    }
    catch (const InvalidStateException& e)
    {
        EXPECT_EQ(Inner(e), "RSA crypto initialized only with public key and can only perform verification");
    }
    EXPECT_THROW(RSACryptoHelper::CreateFromPublic("not a key", VolmarkV6), CryptoException);
    EXPECT_THROW(Private(VolmarkV6)->Decrypt("not base64 !"), CryptoException);
    // Keys of another kind are refused.
    EXPECT_THROW(RSACryptoHelper::CreateFromPrivate(Pki().Key("hub"), VolmarkV6), CryptoException);
    EXPECT_THROW(RSACipher::GetRsaEncryptionPadding(static_cast<RsaEncryptionPadding>(7)), AssertionFailedException);
    EXPECT_THROW(RSACipher::GetRsaSigningPadding(static_cast<RsaSigningPadding>(3)), AssertionFailedException);
    EXPECT_THROW(RSACryptoHelper::CreateFromPrivate(s_pair->publicKey, VolmarkV6), CryptoException);
}

TEST_F(RsaTest, PassPhraseProtectedKeys)
{
    const auto helper = Private(VolmarkV6);
    const SecureString pass = ToSecureString("correct horse battery");
    const RSAKeyPair protectedPair = helper->GetEncryptedRSAKeys(pass);
    EXPECT_EQ(protectedPair.publicKey, s_pair->publicKey);
    EXPECT_NE(protectedPair.privateKey.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
    EXPECT_NE(s_pair->privateKey.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

    const auto restored = RSACryptoHelper::CreateFromPrivate(protectedPair.privateKey, pass, VolmarkV6);
    EXPECT_EQ(restored->Decrypt(helper->Encrypt("round trip")), "round trip");
    RSACipher::VerifyPassphrase(pass, protectedPair.privateKey);

    const SecureString wrong = ToSecureString("wrong horse");
    try
    {
        RSACryptoHelper::CreateFromPrivate(protectedPair.privateKey, wrong, VolmarkV6);
        FAIL();
    }
    catch (const WrongCredentialsException& e)
    {
        EXPECT_EQ(Inner(e), "Hmm, that didn't work. Please check your username / password.");
    }
    try
    {
        RSACipher::VerifyPassphrase(wrong, protectedPair.privateKey);
        FAIL();
    }
    catch (const WrongCredentialsException&)
    {
        FAIL() << "VerifyPassphrase reports a CryptoException, not a login failure";
    }
    catch (const CryptoException& e)
    {
        EXPECT_EQ(Inner(e).rfind("PEM_read_bio_RSAPrivateKey failed: ", 0), 0u);
    }
    // Without a pass phrase a protected key fails at once; nothing waits for a terminal.
    EXPECT_THROW(RSACryptoHelper::CreateFromPrivate(protectedPair.privateKey, VolmarkV6), CryptoException);
}

// Every pass phrase a key can be written with reads back, here and with the openssl command line; the
// ones a reader would cut (longer than the 1024 bytes PEM readers take, or with a NUL) are refused.
TEST_F(RsaTest, PassPhrasesRoundTripAtTheLimits)
{
    const auto helper = Private(VolmarkV6);
    const std::string refused =
        "The pass phrase of a private key must be at most 1024 bytes long and hold no NUL byte.";
    struct Case
    {
        std::string phrase;
        bool writable;
    };
    const std::vector<Case> cases = {
        {"p", true},
        {std::string(1024, 'q'), true},
        {std::string(1025, 'q'), false},
        {std::string(4096, 'q'), false},
        {std::string("nul\0inside", 10), false},
        {std::string(1, '\0'), false},
        {"", true},
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE("pass phrase of " + std::to_string(c.phrase.size()) + " bytes");
        const SecureString pass = ToSecureString(c.phrase);
        if (!c.writable)
        {
            EXPECT_EQ(ThrownMessage([&] { helper->GetEncryptedRSAKeys(pass); }), refused);
            continue;
        }
        const std::string pem = helper->GetEncryptedRSAKeys(pass).privateKey;
        const auto restored = RSACryptoHelper::CreateFromPrivate(pem, pass, VolmarkV6);
        EXPECT_EQ(restored->Decrypt(helper->Encrypt("round trip")), "round trip");
        EXPECT_NO_THROW(RSACipher::VerifyPassphrase(pass, pem));
        // One byte more (a NUL too) or less opens nothing.
        for (const std::string& longer : {c.phrase + "x", c.phrase + std::string(1, '\0')})
            EXPECT_THROW(RSACryptoHelper::CreateFromPrivate(pem, ToSecureString(longer), VolmarkV6),
                         WrongCredentialsException);
        if (!c.phrase.empty())
        {
            EXPECT_THROW(RSACryptoHelper::CreateFromPrivate(pem, ToSecureString(c.phrase.substr(1)), VolmarkV6),
                         WrongCredentialsException);
        }
        WriteFile(dir.File("enc.pem"), pem);
        const auto r = RunCommand("VELOR_TEST_PASS='" + c.phrase + "' openssl pkey -in " + dir.File("enc.pem") +
                                  " -passin env:VELOR_TEST_PASS -pubout");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, s_pair->publicKey);
    }
}

TEST_F(RsaTest, CrossCheckWithOpensslCommandLine)
{
    TempDir dir;
    const auto helper = Private(VolmarkV6);
    WriteFile(dir.File("pub.pem"), s_pair->publicKey);
    WriteFile(dir.File("priv.pem"), s_pair->privateKey);

    // Our OAEP and PKCS #1 v1.5 blocks decrypt with openssl.
    WriteFile(dir.File("oaep.bin"), FromBase64(helper->Encrypt("oaep block")));
    auto r = RunCommand("openssl pkeyutl -decrypt -inkey " + dir.File("priv.pem") +
                        " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -in " + dir.File("oaep.bin"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "oaep block");
    WriteFile(dir.File("pkcs1.bin"), FromBase64(Private(VolmarkV4)->Encrypt("pkcs1 block")));
    r = RunCommand("openssl pkeyutl -decrypt -inkey " + dir.File("priv.pem") + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                   dir.File("pkcs1.bin"));
    EXPECT_EQ(r.output, "pkcs1 block");

    // openssl's blocks decrypt with us.
    WriteFile(dir.File("plain.txt"), "from openssl");
    for (const auto& [mode, version] :
         {std::pair<std::string, VolmarkVersion>{"oaep", VolmarkV6}, {"pkcs1", VolmarkV4}})
    {
        r = RunCommand("openssl pkeyutl -encrypt -pubin -inkey " + dir.File("pub.pem") + " -pkeyopt rsa_padding_mode:" +
                       mode + " -in " + dir.File("plain.txt") + " -out " + dir.File("ct.bin"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Private(version)->Decrypt(ToBase64(ReadFile(dir.File("ct.bin")))), "from openssl") << mode;
    }

    // Signatures verify as RSA-PSS, SHA-256, MGF1-SHA-256, salt length 222.
    WriteFile(dir.File("data.txt"), "challenge nonce");
    WriteFile(dir.File("sig.bin"), FromBase64(helper->Sign("challenge nonce")));
    EXPECT_EQ(ReadFile(dir.File("sig.bin")).size(), 256u);
    r = RunCommand(
        "openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:222 -sigopt rsa_mgf1_md:sha256"
        " -verify " +
        dir.File("pub.pem") + " -signature " + dir.File("sig.bin") + " " + dir.File("data.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Verified OK"), std::string::npos);

    // Our PKCS #8 texts read with openssl; the protected one uses PBES2 with AES-256-CBC.
    const SecureString pass = ToSecureString("pass phrase");
    WriteFile(dir.File("enc.pem"), helper->GetEncryptedRSAKeys(pass).privateKey);
    r = RunCommand("openssl pkey -in " + dir.File("enc.pem") + " -passin pass:'pass phrase' -pubout");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, s_pair->publicKey);
    r = RunCommand("openssl pkey -in " + dir.File("enc.pem") + " -passin pass:wrong -noout");
    EXPECT_NE(r.status, 0);
    r = RunCommand("openssl asn1parse -in " + dir.File("enc.pem"));
    EXPECT_NE(r.output.find("aes-256-cbc"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("hmacWithSHA256"), std::string::npos);
    EXPECT_NE(r.output.find(":0186A0"), std::string::npos) << "100000 PBKDF2 iterations";

    // A traditional PKCS #1 key from openssl, protected with a pass phrase, reads too.
    r = RunCommand("openssl rsa -in " + dir.File("priv.pem") + " -traditional -aes256 -passout pass:trad -out " +
                   dir.File("trad.pem"));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto trad =
        RSACryptoHelper::CreateFromPrivate(ReadFile(dir.File("trad.pem")), ToSecureString("trad"), VolmarkV6);
    EXPECT_EQ(trad->Decrypt(trad->Encrypt("trad")), "trad");
}

TEST_F(RsaTest, CryptoTupleChunksOneElementPerBlock)
{
    const auto helper = Private(VolmarkV6);
    EXPECT_TRUE(CryptoTuple::Encrypt(*helper, Tuple()).IsEmpty());

    // A byte-range element of 211 bytes encodes as 1 + 2 + 211 = 214 bytes: exactly one block.
    const std::string oneBytes(211, 'x');
    const Tuple exact = Tuple::Make(MemRange(oneBytes.data(), oneBytes.size()));
    ASSERT_EQ(exact.Size(), 214u);
    const Tuple encryptedExact = CryptoTuple::Encrypt(*helper, exact);
    EXPECT_EQ(encryptedExact.ElementCount(), 1u);
    EXPECT_EQ(encryptedExact.Get(0).AsMemRange().Size(), 352u);
    EXPECT_EQ(static_cast<unsigned char>(encryptedExact.Data()[0]), 8u); // fixed byte-range tag
    EXPECT_TRUE(CryptoTuple::Decrypt(*helper, encryptedExact).BytesEqual(exact));

    const std::string moreBytes(212, 'y');
    const Tuple over = Tuple::Make(MemRange(moreBytes.data(), moreBytes.size()));
    ASSERT_EQ(over.Size(), 215u);
    const Tuple encryptedOver = CryptoTuple::Encrypt(*helper, over);
    ASSERT_EQ(encryptedOver.ElementCount(), 2u);
    EXPECT_EQ(helper->Decrypt(encryptedOver.Get(1).AsMemRange().ToString()), std::string(1, 'y'));
    EXPECT_TRUE(CryptoTuple::Decrypt(*helper, encryptedOver).BytesEqual(over));

    const Tuple mixed = Tuple::Make(std::string("name"), uint64_t(42), std::string(500, 'z'));
    EXPECT_TRUE(CryptoTuple::Decrypt(*helper, CryptoTuple::Encrypt(*Public(VolmarkV6), mixed)).BytesEqual(mixed));
    EXPECT_THROW(CryptoTuple::Decrypt(*Public(VolmarkV6), encryptedOver), InvalidStateException);
    EXPECT_THROW(CryptoTuple::Decrypt(*Private(VolmarkV4), encryptedOver), CryptoException);
}
