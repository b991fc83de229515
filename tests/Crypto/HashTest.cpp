// Digests, HMAC, PBKDF2, secure strings, OpenSSL error texts and memory BIOs.

#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "Crypto/BioBox.h"
#include "Crypto/CryptoError.h"
#include "Crypto/CryptoHash.h"
#include "Crypto/HMAC_SHA1.h"
#include "Crypto/SecureString.h"
#include "VectorFile.h"

using namespace CryptoTest;

namespace
{

std::string Str(const SecureString& s)
{
    return std::string(s.data(), s.size());
}

// Messages of the NIST short-message files: Len is in bits, "Len = 0" carries "Msg = 00".
void CheckShortMessages(const std::string& file, const CryptoHash& hash)
{
    const auto cases = ReadVectors(file);
    ASSERT_GT(cases.size(), 60u);
    for (const auto& c : cases)
    {
        const size_t bits = std::stoul(c.Get("Len"));
        const std::string msg = FromHex(c.Get("Msg")).substr(0, bits / 8);
        EXPECT_EQ(ToHex(Str(hash.Digest(msg))), c.Get("MD")) << file << " Len=" << bits;
        EXPECT_EQ(ToHex(Str(hash.Digest(ToSecureString(msg)))), c.Get("MD"));
    }
}

} // namespace

TEST(CryptoHashTest, Sha2ShortMessagesMatchNistVectors)
{
    CheckShortMessages("SHA256ShortMsg.rsp", CryptoHash::Sha256());
    CheckShortMessages("SHA512ShortMsg.rsp", CryptoHash::Sha512());
}

TEST(CryptoHashTest, Sha512DescriptorAndAbcVector)
{
    const CryptoHash sha = CryptoHash::Sha512();
    EXPECT_EQ(sha.GetName(), "SHA512");
    EXPECT_EQ(sha.GetOutputSize(), 64);
    EXPECT_EQ(sha.ExceptionText(), "HASH_SHA512 failed");
    EXPECT_EQ(ToHex(Str(sha.Digest(std::string("abc")))),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(CryptoHashTest, DigestFailureReportsHashText)
{
    // A descriptor whose declared size is smaller than the digest would overflow; it is refused.
    const CryptoHash broken("BROKEN", EVP_sha512(), 16);
    try
    {
        broken.Digest(std::string("abc"));
        FAIL() << "expected CryptoException";
    }
    catch (const CryptoException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "HASH_BROKEN failed");
    }
}

TEST(HmacTest, Rfc4231Sha512AndRfc2202Sha1)
{
    const Hmac hmac(CryptoHash::Sha512());
    const auto sha512Cases = ReadVectors("rfc-4231-sha512.txt");
    ASSERT_GE(sha512Cases.size(), 5u);
    for (const auto& c : sha512Cases)
    {
        const SecureString key = ToSecureString(FromHex(c.Get("Key")));
        const std::string digest = Str(hmac.Digest(key, FromHex(c.Get("Msg"))));
        EXPECT_EQ(digest.size(), 64u);
        EXPECT_EQ(ToHex(digest), c.Get("MD"));
    }
    const auto sha1Cases = ReadVectors("rfc-2202-sha1.txt");
    ASSERT_GE(sha1Cases.size(), 6u);
    for (const auto& c : sha1Cases)
    {
        const std::string msg = FromHex(c.Get("Msg"));
        const MutableBuffer mac =
            HMAC_SHA1::Generate(Buffer(msg.data(), msg.size()), ToSecureString(FromHex(c.Get("Key"))));
        ASSERT_EQ(mac.Size(), 20u);
        EXPECT_EQ(ToHex(mac.ToString()), c.Get("MD"));
    }
}

// Keys of every length follow one another on one thread, each MAC under its own key only (an empty key
// is a key, not "the previous one"). Expected values from Python's cryptography package.
TEST(HmacTest, Sha1KeysInTurnOnOneThread)
{
    struct Case
    {
        std::string key;
        std::string msg;
        std::string md;
    };
    const std::vector<Case> cases = {
        {std::string(100, 'k'), "name.txt", "c64b286ae48246087400cc23e5130f2cfe0c836b"},
        {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
        {std::string(100, 'k'), "", "10e662acd95fe69433326f84609dcfad9e5cb1d1"},
        {"", "name.txt", "8e7a5f0dea2f20957619df4ab5ad4ec3d4faabd8"},
        {std::string(100, 'k'), "name.txt", "c64b286ae48246087400cc23e5130f2cfe0c836b"},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
        {
            const MutableBuffer mac = HMAC_SHA1::Generate(Buffer(c.msg.data(), c.msg.size()), ToSecureString(c.key));
            EXPECT_EQ(ToHex(mac.ToString()), c.md) << "key of " << c.key.size() << " bytes, message '" << c.msg << "'";
        }
}

TEST(Pbkdf2Test, Rfc6070Sha1Vectors)
{
    const Pbkdf2 pbkdf2(CryptoHash("SHA1", EVP_sha1(), 20));
    int checked = 0;
    for (const auto& c : ReadVectors("rfc-6070-PBKDF2-SHA1.txt"))
    {
        const int iterations = std::stoi(c.Get("ITERATIONS"));
        if (iterations > 10000)
        {
            continue; // the 2^24-iteration case would take seconds
        }
        auto unescape = [](std::string s)
        {
            for (size_t p; (p = s.find("\\0")) != std::string::npos;)
            {
                s.replace(p, 2, std::string(1, '\0'));
            }
            return s;
        };
        const SecureString password = ToSecureString(unescape(c.Get("PASSWORD")));
        const std::string derived =
            Str(pbkdf2.Digest(password, unescape(c.Get("SALT")), iterations, std::stoi(c.Get("LENGTH"))));
        EXPECT_EQ(ToHex(derived), c.Get("DERIVED_KEY"));
        ++checked;
    }
    EXPECT_EQ(checked, 5);
}

TEST(Pbkdf2Test, Sha512OutputSizes)
{
    // Reference values from Python's hashlib.pbkdf2_hmac('sha512', ...).
    const Pbkdf2 pbkdf2(CryptoHash::Sha512());
    const SecureString password = ToSecureString("correct horse");
    const std::string full = Str(pbkdf2.Digest(password, "NaCl-salt", 1000, -1));
    EXPECT_EQ(full.size(), 64u);
    EXPECT_EQ(ToHex(full), "195d70ce92c21bd85c0cc8b4fd46b6c71f9be9939ecfde10c08d446b15201f7e"
                           "63beaba0b567e47ac1c2f74a27487e156e61cf697aa070e38d445deda274cafd");
    EXPECT_EQ(ToHex(Str(pbkdf2.Digest(password, "NaCl-salt", 1000, 32))),
              "195d70ce92c21bd85c0cc8b4fd46b6c71f9be9939ecfde10c08d446b15201f7e");
    EXPECT_EQ(pbkdf2.ExceptionText(), "PKCS5_PBKDF2_HMAC_SHA512 failed");
    EXPECT_THROW(pbkdf2.Digest(password, "salt", 0, 32), CryptoException);
}

namespace
{
struct WipeRecorder
{
    static std::vector<std::string>& Wiped()
    {
        static std::vector<std::string> wiped;
        return wiped;
    }
    // Runs after OPENSSL_cleanse and before the free: the bytes must read as zeros.
    static void Observe(const void* data, size_t bytes) { Wiped().emplace_back(static_cast<const char*>(data), bytes); }
};
} // namespace

TEST(SecureStringTest, HeapBuffersAreWipedOnDestructionAndGrowth)
{
    WipeRecorder::Wiped().clear();
    Crypto::Detail::SecureWipeObserver() = &WipeRecorder::Observe;
    {
        SecureString secret(100, 'k');
        secret.append(200, 's'); // growth gives up the first buffer
        ASSERT_GE(WipeRecorder::Wiped().size(), 1u);
        EXPECT_GE(WipeRecorder::Wiped().back().size(), 100u);
    }
    Crypto::Detail::SecureWipeObserver() = nullptr;
    ASSERT_GE(WipeRecorder::Wiped().size(), 2u);
    EXPECT_GE(WipeRecorder::Wiped().back().size(), 300u);
    for (const auto& wiped : WipeRecorder::Wiped())
    {
        EXPECT_EQ(wiped, std::string(wiped.size(), '\0'));
    }
}

TEST(SecureStringTest, ExplicitConversionsAndWipe)
{
    SecureString s = ToSecureString(std::string("pa\0ss", 5));
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(ToPlainString(s), std::string("pa\0ss", 5));
    SecureWipe(s);
    EXPECT_TRUE(s.empty());
}

TEST(CryptoErrorTest, EmptyQueueAndOldestErrorFirst)
{
    // A failure that queued nothing gets a text of its own, not OpenSSL's text of error code 0.
    ERR_clear_error();
    EXPECT_EQ(GetLastCryptoError(), "no detail reported by OpenSSL");

    // Two failures queue two errors; the oldest comes out first.
    EXPECT_EQ(BIO_new_mem_buf(nullptr, 5), nullptr);
    ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
    EXPECT_NE(GetLastCryptoError().find("BIO"), std::string::npos);
    EXPECT_NE(GetLastCryptoError().find("unsupported"), std::string::npos);
    EXPECT_EQ(GetLastCryptoError(), "no detail reported by OpenSSL");
    EXPECT_FALSE(GetCertVerifyErrorString(10).empty()); // "certificate has expired"
}

TEST(BioBoxTest, ReadOnlyRoundTripAndWritable)
{
    const std::string text("-----BEGIN X-----\nabc\0def\n", 26);
    BioBox reader(text);
    EXPECT_EQ(reader.ReadAllString(), text);
    EXPECT_EQ(reader.ReadAll().Size(), 0u);

    BioBox writer;
    BIO_write(writer.bio, "hello", 5);
    EXPECT_EQ(writer.ReadAllString(), "hello");
    writer.NewBuffer(text);
    EXPECT_EQ(writer.ReadAllString(), text);
}
