// Crypto hot paths beside their bare-OpenSSL references.

#include <atomic>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "Common/Buffers/MutableBuffer.h"
#include "Common/Encoding/Base64.h"
#include "Crypto/AESCipher.h"
#include "Crypto/CryptoHash.h"
#include "Crypto/HMAC_SHA1.h"
#include "Crypto/IVGenerator.h"
#include "Crypto/RSACryptoHelper.h"

namespace
{

const SecureString& BenchKey()
{
    static const SecureString key(32, '\x5a');
    return key;
}
const std::string kBenchIv(12, '\x11');

void AesArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(4 << 10)->Arg(256 << 10)->Arg(1 << 20);
}

void BM_AesGcmEncrypt(benchmark::State& state)
{
    const AESCipher cipher;
    const size_t size = static_cast<size_t>(state.range(0));
    MutableBuffer plain(size);
    std::memset(plain.MutableData(), 'p', size);
    MutableBuffer out(size);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cipher.Encrypt(plain, &out, BenchKey(), kBenchIv));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesGcmEncrypt)->Apply(AesArgs);

// EVP directly as a caller without keyed contexts would: one context reused for every block, set up with
// the key and IV for each.
void BM_AesGcmEncrypt_Raw(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::string plain(size, 'p');
    std::string out(size, '\0');
    unsigned char tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    const auto* key = reinterpret_cast<const unsigned char*>(BenchKey().data());
    const auto* iv = reinterpret_cast<const unsigned char*>(kBenchIv.data());
    for (auto _ : state)
    {
        int n = 0;
        EVP_EncryptInit_ex(ctx, aes, nullptr, key, iv);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(size));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(tag);
    }
    EVP_CIPHER_free(aes);
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesGcmEncrypt_Raw)->Apply(AesArgs);

// EVP directly with a context keyed once: each block only sets the IV.
void BM_AesGcmEncrypt_RawKeyed(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::string plain(size, 'p');
    std::string out(size, '\0');
    unsigned char tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_EncryptInit_ex(ctx, aes, nullptr, reinterpret_cast<const unsigned char*>(BenchKey().data()), nullptr);
    const auto* iv = reinterpret_cast<const unsigned char*>(kBenchIv.data());
    for (auto _ : state)
    {
        int n = 0;
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(size));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(tag);
    }
    EVP_CIPHER_free(aes);
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesGcmEncrypt_RawKeyed)->Apply(AesArgs);

void BM_AesGcmDecrypt(benchmark::State& state)
{
    const AESCipher cipher;
    const size_t size = static_cast<size_t>(state.range(0));
    MutableBuffer plain(size);
    std::memset(plain.MutableData(), 'p', size);
    MutableBuffer sealed(size);
    const AESCipher::Tag tag = cipher.Encrypt(plain, &sealed, BenchKey(), kBenchIv);
    MutableBuffer out(size);
    for (auto _ : state)
    {
        cipher.Decrypt(sealed, &out, BenchKey(), kBenchIv, tag);
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesGcmDecrypt)->Apply(AesArgs);

void BM_AesGcmDecrypt_Raw(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const AESCipher cipher;
    MutableBuffer plain(size);
    std::memset(plain.MutableData(), 'p', size);
    MutableBuffer sealed(size);
    AESCipher::Tag tag = cipher.Encrypt(plain, &sealed, BenchKey(), kBenchIv);
    std::string out(size, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    const auto* key = reinterpret_cast<const unsigned char*>(BenchKey().data());
    const auto* iv = reinterpret_cast<const unsigned char*>(kBenchIv.data());
    for (auto _ : state)
    {
        int n = 0;
        EVP_DecryptInit_ex(ctx, aes, nullptr, key, iv);
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(sealed.Data()), static_cast<int>(size));
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        benchmark::DoNotOptimize(EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n));
    }
    EVP_CIPHER_free(aes);
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesGcmDecrypt_Raw)->Apply(AesArgs);

void BM_AesGcmDecrypt_RawKeyed(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const AESCipher cipher;
    MutableBuffer plain(size);
    std::memset(plain.MutableData(), 'p', size);
    MutableBuffer sealed(size);
    AESCipher::Tag tag = cipher.Encrypt(plain, &sealed, BenchKey(), kBenchIv);
    std::string out(size, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_DecryptInit_ex(ctx, aes, nullptr, reinterpret_cast<const unsigned char*>(BenchKey().data()), nullptr);
    const auto* iv = reinterpret_cast<const unsigned char*>(kBenchIv.data());
    for (auto _ : state)
    {
        int n = 0;
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(sealed.Data()), static_cast<int>(size));
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        benchmark::DoNotOptimize(EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n));
    }
    EVP_CIPHER_free(aes);
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesGcmDecrypt_RawKeyed)->Apply(AesArgs);

void BM_Sha256(benchmark::State& state)
{
    const CryptoHash sha = CryptoHash::Sha256();
    const std::string data(static_cast<size_t>(state.range(0)), 'd');
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(sha.Digest(data));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(256 << 10);

// The algorithm fetched once, as the descriptor does.
void BM_Sha256_Raw(benchmark::State& state)
{
    const std::string data(static_cast<size_t>(state.range(0)), 'd');
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[32];
    for (auto _ : state)
    {
        unsigned int n = 0;
        EVP_Digest(data.data(), data.size(), digest, &n, sha256, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(sha256);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256_Raw)->Arg(64)->Arg(256 << 10);

IVGenerator& SharedGenerator()
{
    static IVGenerator generator;
    return generator;
}

// The HMAC-SHA1 of an entry name, as each lookup of a name computes it.
void BM_HmacSha1Name(benchmark::State& state)
{
    const std::string name = "quarterly-report-final.docx";
    const Buffer data(name.data(), name.size());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(HMAC_SHA1::Generate(data, BenchKey()));
    }
}
BENCHMARK(BM_HmacSha1Name);

// The MAC and digest fetched once, one context keyed anew for every name.
void BM_HmacSha1Name_Raw(benchmark::State& state)
{
    const std::string name = "quarterly-report-final.docx";
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    char digestName[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(context, params);
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : state)
    {
        size_t n = 0;
        EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(BenchKey().data()), BenchKey().size(), nullptr);
        EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(name.data()), name.size());
        EVP_MAC_final(context, digest, &n, sizeof(digest));
        benchmark::DoNotOptimize(digest);
    }
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
}
BENCHMARK(BM_HmacSha1Name_Raw);

void BM_NextIV(benchmark::State& state)
{
    IVGenerator& generator = SharedGenerator();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(generator.NextIV());
    }
}
BENCHMARK(BM_NextIV)->Threads(1)->Threads(8);

// The simplest equivalent: one shared atomic counter and a 12-byte string.
void BM_NextIV_Raw(benchmark::State& state)
{
    static std::atomic<uint64_t> counter{0};
    const uint32_t random = 0x12345678;
    for (auto _ : state)
    {
        const uint64_t value = counter.fetch_add(1) + 1;
        std::string iv(12, '\0');
        std::memcpy(iv.data(), &value, 8);
        std::memcpy(iv.data() + 8, &random, 4);
        benchmark::DoNotOptimize(iv);
    }
}
BENCHMARK(BM_NextIV_Raw)->Threads(1)->Threads(8);

const RSACryptoHelper& BenchRsa()
{
    static const auto helper = RSACryptoHelper::Create(VolmarkV6);
    return *helper;
}

void BM_RsaOaepDecrypt(benchmark::State& state)
{
    const RSACryptoHelper& rsa = BenchRsa();
    const std::string block = rsa.Encrypt(std::string(32, 'k'));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(rsa.Decrypt(block));
    }
}
BENCHMARK(BM_RsaOaepDecrypt);

void BM_RsaOaepDecrypt_Raw(benchmark::State& state)
{
    const RSACryptoHelper& rsa = BenchRsa();
    const std::string block = FromBase64(rsa.Encrypt(std::string(32, 'k')));
    auto ctx = rsa.GetCipher().CreateEvpDecryptCtx(RsaEncryptionPadding::Oaep);
    unsigned char out[512];
    for (auto _ : state)
    {
        size_t n = sizeof(out);
        EVP_PKEY_decrypt(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(block.data()), block.size());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RsaOaepDecrypt_Raw);

} // namespace
