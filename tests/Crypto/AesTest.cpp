// AES-256-GCM cipher, IV generator, AES values, helpers and key unwrapping.

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "Crypto/AESCipher.h"
#include "Crypto/AESCipherUtils.h"
#include "Crypto/AESCrypto.h"
#include "Crypto/AESCryptoHelper.h"
#include "Crypto/HMAC_SHA1.h"
#include "Crypto/IVGenerator.h"
#include "VectorFile.h"

using namespace CryptoTest;

namespace
{

std::string InnerWhat(const std::exception& e)
{
    return GetExceptionInnerWhat(e);
}

// What a GCM decryption whose tag does not match reports.
const std::string GCM_TAG_FAILURE =
    "EVP_DecryptFinal_ex failed: the GCM tag does not match (wrong key, IV or tag, or altered data)";

template <class F> std::string CryptoFailure(F&& f)
{
    try
    {
        f();
    }
    catch (const CryptoException& e)
    {
        return InnerWhat(e);
    }
    return "<no CryptoException>";
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

SecureString Key(char fill = 'k')
{
    return SecureString(32, fill);
}
const std::string kIv(12, 'i');

uint64_t CounterOf(const std::string& iv)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
    {
        value = (value << 8) | static_cast<unsigned char>(iv[static_cast<size_t>(i)]);
    }
    return value;
}

// AES-256-GCM by OpenSSL with a context of its own: cipher text followed by the tag.
std::string OneShotGcm(const SecureString& key, const std::string& iv, const std::string& plain)
{
    std::string out(plain.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Encrypts and decrypts with the cipher; the cipher text and tag it gave, or a text naming what failed.
std::string SealAndOpen(const AESCipher& cipher, const SecureString& key, const std::string& iv,
                        const std::string& plain)
{
    std::string ct(plain.size(), '\0');
    BasicMutableBuffer ctBuf(ct.data(), ct.size());
    const AESCipher::Tag tag = cipher.Encrypt(Buffer(plain.data(), plain.size()), &ctBuf, key, iv);
    std::string back(plain.size(), '\0');
    BasicMutableBuffer backBuf(back.data(), back.size());
    cipher.Decrypt(Buffer(ct.data(), ct.size()), &backBuf, key, iv, tag);
    if (back != plain)
        return "<decrypted bytes differ>";
    return ct + std::string(tag.begin(), tag.end());
}

} // namespace

TEST(AESCipherTest, NistEncryptVectors)
{
    const AESCipher cipher;
    const auto cases = ReadVectors("gcmEncryptExtIV256-iv96-tag128.rsp");
    ASSERT_GT(cases.size(), 20u);
    for (const auto& c : cases)
    {
        const std::string plain = FromHex(c.Get("PT"));
        std::string out(plain.size(), '\0');
        BasicMutableBuffer output(out.data(), out.size());
        const AESCipher::Tag tag = cipher.Encrypt(Buffer(plain.data(), plain.size()), &output,
                                                  ToSecureString(FromHex(c.Get("Key"))), FromHex(c.Get("IV")));
        EXPECT_EQ(ToHex(out), c.Get("CT")) << "Count " << c.Get("Count") << " PTlen " << c.section.at("PTlen");
        EXPECT_EQ(ToHex(std::string(tag.begin(), tag.end())), c.Get("Tag"));
    }
}

TEST(AESCipherTest, NistDecryptVectorsAuthenticateOrFail)
{
    const AESCipher cipher;
    const auto cases = ReadVectors("gcmDecrypt256-iv96-tag128.rsp");
    int failures = 0;
    for (const auto& c : cases)
    {
        const std::string ct = FromHex(c.Get("CT"));
        std::string out(ct.size(), '\0');
        BasicMutableBuffer output(out.data(), out.size());
        auto run = [&]
        {
            cipher.Decrypt(Buffer(ct.data(), ct.size()), &output, ToSecureString(FromHex(c.Get("Key"))),
                           FromHex(c.Get("IV")), FromHex(c.Get("Tag")));
        };
        if (c.fail)
        {
            EXPECT_EQ(CryptoFailure(run), GCM_TAG_FAILURE) << c.Get("Count");
            ++failures;
        }
        else
        {
            run();
            EXPECT_EQ(ToHex(out), c.Get("PT"));
        }
    }
    EXPECT_GT(failures, 5);
}

TEST(AESCipherTest, TagChecksAlteredBytesAndWrongKeys)
{
    const AESCipher cipher;
    const std::string plain = "the quick brown fox jumps over the lazy dog";
    std::string ct(plain.size(), '\0');
    BasicMutableBuffer ctBuf(ct.data(), ct.size());
    const AESCipher::Tag tag = cipher.Encrypt(Buffer(plain.data(), plain.size()), &ctBuf, Key(), kIv);

    std::string out(plain.size(), '\0');
    BasicMutableBuffer outBuf(out.data(), out.size());
    cipher.Decrypt(Buffer(ct.data(), ct.size()), &outBuf, Key(), kIv, tag);
    EXPECT_EQ(out, plain);

    std::string flipped = ct;
    flipped[5] ^= 0x01;
    EXPECT_EQ(CryptoFailure([&] { cipher.Decrypt(Buffer(flipped.data(), flipped.size()), &outBuf, Key(), kIv, tag); }),
              GCM_TAG_FAILURE);
    EXPECT_EQ(CryptoFailure([&] { cipher.Decrypt(Buffer(ct.data(), ct.size()), &outBuf, Key('x'), kIv, tag); }),
              GCM_TAG_FAILURE);
    AESCipher::Tag badTag = tag;
    badTag[0] ^= 0x80;
    EXPECT_EQ(CryptoFailure([&] { cipher.Decrypt(Buffer(ct.data(), ct.size()), &outBuf, Key(), kIv, badTag); }),
              GCM_TAG_FAILURE);

    // Without a tag nothing is authenticated: the flipped bit comes through in the plain text.
    cipher.Decrypt(Buffer(flipped.data(), flipped.size()), &outBuf, Key(), kIv, std::string());
    std::string expected = plain;
    expected[5] ^= 0x01;
    EXPECT_EQ(out, expected);
}

TEST(AESCipherTest, BufferSizesAndEmptyInput)
{
    const AESCipher cipher;
    // Empty plain text: empty cipher text and a 16-byte tag that authenticates.
    BasicMutableBuffer empty;
    const AESCipher::Tag tag = cipher.Encrypt(Buffer(), &empty, Key(), kIv);
    cipher.Decrypt(Buffer(), &empty, Key(), kIv, tag);
    cipher.Decrypt(Buffer(), &empty, Key(), kIv, std::string(tag.begin(), tag.end()));

    // A larger output keeps its size; only the first bytes are written.
    const std::string plain(10, 'p');
    std::string big(20, '#');
    BasicMutableBuffer bigBuf(big.data(), big.size());
    cipher.Encrypt(Buffer(plain.data(), plain.size()), &bigBuf, Key(), kIv);
    EXPECT_EQ(bigBuf.Size(), 20u);
    EXPECT_EQ(big.substr(10), std::string(10, '#'));
    EXPECT_NE(big.substr(0, 10), plain);

    std::string small(9, '\0');
    BasicMutableBuffer smallBuf(small.data(), small.size());
    EXPECT_EQ(CryptoFailure([&] { cipher.Encrypt(Buffer(plain.data(), plain.size()), &smallBuf, Key(), kIv); }),
              "ctext buffer is too small");
    EXPECT_EQ(CryptoFailure(
                  [&] { cipher.Decrypt(Buffer(plain.data(), plain.size()), &smallBuf, Key(), kIv, std::string()); }),
              "ptext buffer is too small");
}

TEST(AESCipherTest, WrongKeyIvAndTagSizesAreRefusedBeforeUse)
{
    const AESCipher cipher;
    const std::string plain(16, 'p');
    std::string out(16, '\0');
    BasicMutableBuffer outBuf(out.data(), out.size());
    const Buffer in(plain.data(), plain.size());
    struct Case
    {
        SecureString key;
        std::string iv;
        std::string tag;
    };
    const std::vector<Case> cases = {
        {SecureString(31, 'k'), kIv, ""},   {SecureString(0, 'k'), kIv, ""},    {SecureString(33, 'k'), kIv, ""},
        {Key(), std::string(11, 'i'), ""},  {Key(), std::string(), ""},         {Key(), std::string(16, 'i'), ""},
        {Key(), kIv, std::string(15, 't')}, {Key(), kIv, std::string(17, 't')},
    };
    for (const auto& c : cases)
    {
        if (c.tag.empty())
        {
            EXPECT_NE(CryptoFailure([&] { cipher.Encrypt(in, &outBuf, c.key, c.iv); }), "<no CryptoException>")
                << c.key.size() << "/" << c.iv.size();
        }
        EXPECT_NE(CryptoFailure([&] { cipher.Decrypt(in, &outBuf, c.key, c.iv, c.tag); }), "<no CryptoException>")
            << c.key.size() << "/" << c.iv.size() << "/" << c.tag.size();
    }
    EXPECT_EQ(AESCipher::GenerateKey().size(), 32u);
    EXPECT_NE(AESCipher::GenerateKey(), AESCipher::GenerateKey());
}

TEST(IVGeneratorTest, LayoutCounterThenRandomPart)
{
    IVGenerator generator;
    const std::string first = generator.NextIV();
    const std::string second = generator.NextIV();
    ASSERT_EQ(first.size(), 12u);
    ASSERT_EQ(second.size(), 12u);
    EXPECT_EQ(CounterOf(second), CounterOf(first) + 1); // little-endian counter, +1 per IV
    EXPECT_EQ(first.substr(8), second.substr(8));       // fixed random part

    // Two generators differ in the random part and in where their counters start.
    IVGenerator other;
    const std::string otherFirst = other.NextIV();
    EXPECT_NE(otherFirst.substr(8), first.substr(8));
    EXPECT_NE(CounterOf(otherFirst), CounterOf(first));
}

TEST(IVGeneratorTest, ManyGeneratorsOnManyThreadsNeverRepeat)
{
    constexpr int kGenerators = 64;
    constexpr int kThreadsPerGenerator = 4;
    constexpr int kIvsPerThread = 1000;
    std::vector<std::unique_ptr<IVGenerator>> generators;
    for (int i = 0; i < kGenerators; ++i)
    {
        generators.push_back(std::make_unique<IVGenerator>());
    }
    std::vector<std::vector<std::string>> results(kGenerators * kThreadsPerGenerator);
    std::vector<std::thread> threads;
    for (int t = 0; t < kGenerators * kThreadsPerGenerator; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                auto& out = results[static_cast<size_t>(t)];
                out.reserve(kIvsPerThread);
                IVGenerator& generator = *generators[static_cast<size_t>(t % kGenerators)];
                for (int i = 0; i < kIvsPerThread; ++i)
                {
                    out.push_back(generator.NextIV());
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    std::unordered_set<std::string> seen;
    for (const auto& list : results)
    {
        for (const auto& iv : list)
        {
            EXPECT_TRUE(seen.insert(iv).second) << "repeated IV";
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kGenerators * kThreadsPerGenerator * kIvsPerThread));
}

TEST(AESCryptoHelperTest, EncryptDecryptAndStoredForm)
{
    const AESCryptoHelper helper;
    const SecureString key = AESCipher::GenerateKey();
    const AESCryptoKey autoKey(key, AESCryptoKey::IV_AUTO_GENERATE);

    const AESValue a = helper.Encrypt(std::string("setting value"), autoKey);
    const AESValue b = helper.Encrypt(std::string("setting value"), autoKey);
    EXPECT_EQ(a.iv.size(), 12u);
    EXPECT_NE(a.iv, b.iv);
    EXPECT_EQ(a.Size(), 13u);

    const AESValue explicitIv = helper.Encrypt(ToSecureString("secret"), AESCryptoKey(key, kIv));
    EXPECT_EQ(explicitIv.iv, kIv);

    const std::string stored = AESValue::Serialize(a);
    ASSERT_EQ(stored.size(), 12u + 13u);
    EXPECT_EQ(stored.substr(0, 12), a.iv);
    const AESValue read = AESValue::Deserialize(stored);
    EXPECT_EQ(read.iv, a.iv);
    EXPECT_EQ(helper.Decrypt(read.ToMemRange(), AESCryptoKey(key, read.iv)), "setting value");
    EXPECT_EQ(helper.DecryptSecure(read.ToMemRange(), AESCryptoKey(key, read.iv)), ToSecureString("setting value"));

    // The stored form has no tag: a wrong key gives wrong bytes of the same length, not an error.
    const std::string wrong = helper.Decrypt(read.ToMemRange(), AESCryptoKey(Key('w'), read.iv));
    EXPECT_EQ(wrong.size(), 13u);
    EXPECT_NE(wrong, "setting value");

    const AESValue empty = helper.Encrypt(std::string(), autoKey);
    EXPECT_EQ(AESValue::Serialize(empty), empty.iv);
    const AESValue onlyIv = AESValue::Deserialize(std::string(12, 'v'));
    EXPECT_EQ(onlyIv.Size(), 0u);
    EXPECT_EQ(onlyIv.iv, std::string(12, 'v'));
    EXPECT_THROW(AESValue::Deserialize(std::string(11, 'v')), CryptoException);

    // A short key is refused, not read past its end.
    EXPECT_THROW(helper.Encrypt(std::string("x"), AESCryptoKey(SecureString(16, 'k'), "")), CryptoException);
}

TEST(AESCryptoHelperTest, HmacOfLowerCaseForm)
{
    const SecureString key = ToSecureString("hmac key");
    const MutableBuffer upper = AESCryptoHelper::GetHmac("Ünïcode NAME", key);
    const MutableBuffer lower = AESCryptoHelper::GetHmac("ünïcode name", key);
    ASSERT_EQ(upper.Size(), 20u);
    EXPECT_EQ(upper.ToString(), lower.ToString());
    const std::string text = "ünïcode name";
    EXPECT_EQ(upper.ToString(), HMAC_SHA1::Generate(Buffer(text.data(), text.size()), key).ToString());

    const AESCrypto crypto;
    const AESCryptoBase& base = crypto;
    EXPECT_EQ(base.GetHmac("ABC", key).ToString(), AESCryptoHelper::GetHmac("abc", key).ToString());
    const SecureString generated = base.GenerateCryptoKey();
    EXPECT_EQ(generated.size(), 32u);
    const AESValue v = base.Encrypt(ToSecureString("k2"), AESCryptoKey(generated, AESCryptoKey::IV_AUTO_GENERATE));
    EXPECT_EQ(base.Decrypt(v.ToMemRange(), AESCryptoKey(generated, v.iv)), "k2");
}

TEST(AESCipherUtilsTest, AesUnwrapRfc3394AndNistVectors)
{
    // RFC 3394 section 4.6: 256 bits of key data wrapped with a 256-bit KEK.
    const SecureString kek =
        ToSecureString(FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    const std::string wrapped =
        FromHex("28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21");
    EXPECT_EQ(ToHex(ToPlainString(AESCipherUtils::AesUnwrap(kek, wrapped))),
              "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f");

    int failures = 0;
    for (const auto& c : ReadVectors("KW_AD_256-pt256.txt"))
    {
        const SecureString k = ToSecureString(FromHex(c.Get("K")));
        const std::string ct = FromHex(c.Get("C"));
        if (c.fail)
        {
            EXPECT_TRUE(
                StartsWith(CryptoFailure([&] { AESCipherUtils::AesUnwrap(k, ct); }), "AES_unwrap_key failed: "));
            ++failures;
        }
        else
        {
            EXPECT_EQ(ToHex(ToPlainString(AESCipherUtils::AesUnwrap(k, ct))), c.Get("P"));
        }
    }
    EXPECT_GT(failures, 0);

    EXPECT_TRUE(StartsWith(CryptoFailure([&] { AESCipherUtils::AesUnwrap(kek, wrapped.substr(0, 24)); }),
                           "AES_unwrap_key failed: "));
    EXPECT_TRUE(StartsWith(CryptoFailure([&] { AESCipherUtils::AesUnwrap(SecureString(20, 'k'), wrapped); }),
                           "AES_set_decrypt_key failed: "));
    // 16 and 24-byte wrapping keys are accepted and reach the integrity check.
    for (size_t size : {16u, 24u})
    {
        EXPECT_TRUE(StartsWith(CryptoFailure([&] { AESCipherUtils::AesUnwrap(SecureString(size, 'k'), wrapped); }),
                               "AES_unwrap_key failed: "));
    }
}

TEST(AESCipherUtilsTest, DecryptGcm256AuthenticatesEveryLayout)
{
    // NIST vectors joined into IV | cipher | tag with 12-byte IVs.
    for (const auto& c : ReadVectors("gcmDecrypt256-iv96-tag128.rsp"))
    {
        const std::string blob = FromHex(c.Get("IV")) + FromHex(c.Get("CT")) + FromHex(c.Get("Tag"));
        const SecureString key = ToSecureString(FromHex(c.Get("Key")));
        if (c.fail)
        {
            EXPECT_EQ(CryptoFailure([&] { AESCipherUtils::DecryptGcm256(key, blob, 12, 16); }), GCM_TAG_FAILURE);
        }
        else
        {
            EXPECT_EQ(ToHex(ToPlainString(AESCipherUtils::DecryptGcm256(key, blob, 12, 16))), c.Get("PT"));
        }
    }

    // The web service's layout: 16-byte IV, 16-byte tag.
    const SecureString key = Key();
    const std::string iv(16, '\x07');
    const std::string plain = "service account key material";
    std::string ct(plain.size(), '\0');
    std::string tag(16, '\0');
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 16, nullptr), 1);
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                     reinterpret_cast<const unsigned char*>(iv.data())),
                  1);
        ASSERT_EQ(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(ct.data()), &n,
                                    reinterpret_cast<const unsigned char*>(plain.data()),
                                    static_cast<int>(plain.size())),
                  1);
        ASSERT_EQ(EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(ct.data()) + n, &n), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()), 1);
        EVP_CIPHER_CTX_free(ctx);
    }
    const std::string blob = iv + ct + tag;
    EXPECT_EQ(ToPlainString(AESCipherUtils::DecryptGcm256(key, blob, 16, 16)), plain);
    for (size_t i : {size_t(0), size_t(20), blob.size() - 1})
    {
        std::string damaged = blob;
        damaged[i] ^= 0x01;
        EXPECT_EQ(CryptoFailure([&] { AESCipherUtils::DecryptGcm256(key, damaged, 16, 16); }), GCM_TAG_FAILURE) << i;
    }
    EXPECT_EQ(CryptoFailure([&] { AESCipherUtils::DecryptGcm256(Key('w'), blob, 16, 16); }), GCM_TAG_FAILURE);
    EXPECT_EQ(CryptoFailure([&] { AESCipherUtils::DecryptGcm256(key, std::string(31, 'x'), 16, 16); }),
              "Invalid encrypted data length");
    EXPECT_NE(CryptoFailure([&] { AESCipherUtils::DecryptGcm256(SecureString(16, 'k'), blob, 16, 16); }),
              "<no CryptoException>");
    EXPECT_NE(CryptoFailure([&] { AESCipherUtils::DecryptGcm256(key, blob, -1, 16); }), "<no CryptoException>");
    EXPECT_NE(CryptoFailure([&] { AESCipherUtils::DecryptGcm256(key, blob, 16, 17); }), "<no CryptoException>");
}

// Each thread keeps the contexts of its last few keys: cycling through more keys than it keeps, in changing
// order and with changing sizes, every result must still be the one of a context made for that call.
TEST(AESCipherTest, KeyedContextsGiveTheResultOfFreshOnes)
{
    const AESCipher cipher;
    std::vector<SecureString> keys;
    for (size_t k = 0; k < AESCipher::KEYED_CONTEXTS * 2 + 1; ++k)
        keys.push_back(SecureString(32, static_cast<char>('A' + k)));
    std::mt19937 random(20261217);
    IVGenerator ivs;
    for (int i = 0; i < 300; ++i)
    {
        // Mostly the first few keys (cache hits), sometimes any (replacements).
        const size_t k = random() % 4 == 0 ? random() % keys.size() : random() % AESCipher::KEYED_CONTEXTS;
        const std::string iv = ivs.NextIV();
        const std::string plain(random() % 3 == 0 ? 0 : random() % 5000, static_cast<char>(i));
        const std::string expected = OneShotGcm(keys[k], iv, plain);
        if (random() % 3 == 0)
        {
            // An unauthenticated decryption (which skips the tag) leaves the context fit for the next call.
            std::string back(plain.size(), '\0');
            BasicMutableBuffer backBuf(back.data(), back.size());
            cipher.Decrypt(Buffer(expected.data(), plain.size()), &backBuf, keys[k], iv, std::string());
            ASSERT_EQ(back, plain) << i << " key " << k;
        }
        ASSERT_EQ(SealAndOpen(cipher, keys[k], iv, plain), expected) << i << " key " << k;
    }
}

// A failed call leaves nothing behind that changes the next call with the same key.
TEST(AESCipherTest, FailedCallsDoNotSpoilTheNextOnes)
{
    const AESCipher cipher;
    const std::string plain = "block of some plain text";
    std::string ct(plain.size(), '\0');
    BasicMutableBuffer ctBuf(ct.data(), ct.size());
    const AESCipher::Tag tag = cipher.Encrypt(Buffer(plain.data(), plain.size()), &ctBuf, Key(), kIv);
    std::string out(plain.size(), '\0');
    BasicMutableBuffer outBuf(out.data(), out.size());
    AESCipher::Tag wrong = tag;
    wrong[15] ^= 1;
    EXPECT_TRUE(
        StartsWith(CryptoFailure([&] { cipher.Decrypt(Buffer(ct.data(), ct.size()), &outBuf, Key(), kIv, wrong); }),
                   "EVP_DecryptFinal_ex failed: "));
    std::string small(3, '\0');
    BasicMutableBuffer smallBuf(small.data(), small.size());
    EXPECT_EQ(CryptoFailure([&] { cipher.Encrypt(Buffer(plain.data(), plain.size()), &smallBuf, Key(), kIv); }),
              "ctext buffer is too small");
    cipher.Decrypt(Buffer(ct.data(), ct.size()), &outBuf, Key(), kIv, tag);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(SealAndOpen(cipher, Key(), kIv, plain), OneShotGcm(Key(), kIv, plain));
}

TEST(AESCipherTest, OneCipherServesManyThreads)
{
    const AESCipher cipher;
    const AESCryptoHelper helper;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                IVGenerator ivs;
                for (int i = 0; i < 200; ++i)
                {
                    // Keys shared by the threads, each thread in its own order.
                    const SecureString key(32, static_cast<char>('a' + (t + i * (t + 1)) % 7));
                    const std::string plain(static_cast<size_t>(100 + i), static_cast<char>(t));
                    const std::string iv = ivs.NextIV();
                    std::string ct(plain.size(), '\0');
                    std::string back(plain.size(), '\0');
                    BasicMutableBuffer ctBuf(ct.data(), ct.size());
                    BasicMutableBuffer backBuf(back.data(), back.size());
                    const AESCipher::Tag tag = cipher.Encrypt(Buffer(plain.data(), plain.size()), &ctBuf, key, iv);
                    cipher.Decrypt(Buffer(ct.data(), ct.size()), &backBuf, key, iv, tag);
                    const AESValue value = helper.Encrypt(plain, AESCryptoKey(key, AESCryptoKey::IV_AUTO_GENERATE));
                    if (back != plain || helper.Decrypt(value.ToMemRange(), AESCryptoKey(key, value.iv)) != plain ||
                        ct + std::string(tag.begin(), tag.end()) != OneShotGcm(key, iv, plain))
                    {
                        ++failures;
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}
