// The cloud back ends' hot paths beside their bare-library reference, against one in-process responder.
//
//   BM_S3GetObject       a ranged read through the S3 store actor (signing, the layer, the range checks,
//                        the await) into a caller's buffer
//   BM_S3GetObject_Raw   the same ranged GET from the same responder with a reused libcurl handle into
//                        the same buffer
//   BM_AzureGetObject    the same through the Azure store actor (Shared Key, the shared answer pool)
//   BM_AzureGetObject_Raw  the raw GET with the x-ms-range header
//   BM_SigV4Sign         S3Signer::Sign of a ranged GET with the signing key cached per day and region
//   BM_SigV4Sign_Raw     the same canonical request signed with bare OpenSSL: one SHA-256 and the HMAC
//                        chain (four derivation HMACs and the signature's)
//
// The responder answers every request with 206 and the asked range of a fixed buffer, over kept-alive
// connections, so the server side costs the same for both sides of a pair.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <benchmark/benchmark.h>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "BenchSupport.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "ObjectStore/Azure/AzureBlobClient.h"
#include "ObjectStore/AzureStore/AzureStore.h"
#include "ObjectStore/S3/AwsSdkManager.h"
#include "ObjectStore/S3/S3Signer.h"
#include "ObjectStore/S3Store/S3Store.h"
#include "RangeResponder.h"
#include "RawRangedGet.h"

namespace
{
constexpr size_t MAX_READ = 1 << 20;

Bench::RangeResponder& Responder()
{
    static Bench::RangeResponder* responder = []
    {
        auto* r = new Bench::RangeResponder(MAX_READ + 8192);
        Bench::AtEnd([r] { delete r; });
        return r;
    }();
    return *responder;
}

using StoreFace = ActorFace<BlockingCall, ObjectStore>;

// One store actor per back end for the whole run, stopped at the end.
template <class Make> StoreFace& Store(const char* name, Make&& make)
{
    struct Holder
    {
        ActorSystem system;
        std::shared_ptr<ActorRefBase> actor;
        std::unique_ptr<StoreFace> face;
    };
    static Holder* holder = [&]
    {
        auto* h = new Holder;
        h->actor = h->system.CreateActorOf(name, make);
        h->face = std::make_unique<StoreFace>(h->actor);
        Bench::AtEnd(
            [h]
            {
                h->face.reset();
                h->system.Destroy(30);
                delete h;
            });
        return h;
    }();
    return *holder->face;
}

void RunStoreGet(benchmark::State& state, StoreFace& store, const std::string& bucket)
{
    std::vector<char> memory(static_cast<size_t>(state.range(0)));
    BasicMutableBuffer buffer(memory.data(), memory.size());
    for (auto _ : state)
    {
        const MemRange range = store.GetObject(bucket, "object", &buffer, 4096, GetObjectOptions());
        if (range.Size() != memory.size())
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(range.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void RunRawGet(benchmark::State& state, const std::string& url, const char* rangeHeader)
{
    std::vector<char> memory(static_cast<size_t>(state.range(0)));
    Bench::RunRawRangedGet(
        state, url, std::string(rangeHeader) + ": bytes=4096-" + std::to_string(4096 + memory.size() - 1), memory);
}

void BM_S3GetObject(benchmark::State& state)
{
    StoreFace& store = Store(
        "BenchS3Store",
        []
        {
            ObjectStoreProviderConfig config;
            config.provider = "local";
            config.region = "us-east-1";
            config.endpoint = Responder().Endpoint();
            config.useHttps = false;
            config.credentials = ObjectStoreIamCredentials{"AKBENCH", "bench-secret"};
            return new S3Store(config, ObjectStoreConcurrency{4, 4}, StorageClass::Standard, std::nullopt, nullptr);
        });
    RunStoreGet(state, store, "bucket");
}

void BM_S3GetObject_Raw(benchmark::State& state)
{
    RunRawGet(state, Responder().Url() + "/bucket/object", "Range");
}

void BM_AzureGetObject(benchmark::State& state)
{
    StoreFace& store = Store("BenchAzureStore",
                             []
                             {
                                 ObjectStoreProviderConfig config;
                                 config.provider = "azure";
                                 config.endpoint = Responder().Url() + "/devstoreaccount1";
                                 config.useHttps = false;
                                 config.credentials =
                                     ObjectStoreIamCredentials{Azure::StorageAccount::DEVELOPMENT_ACCOUNT,
                                                               Azure::StorageAccount::DEVELOPMENT_KEY};
                                 return new AzureStore(VolmarkV7, AzureStore::StorageType::Cloud, config, false);
                             });
    RunStoreGet(state, store, "container");
}

void BM_AzureGetObject_Raw(benchmark::State& state)
{
    RunRawGet(state, Responder().Url() + "/devstoreaccount1/container/object", "x-ms-range");
}

const char* const AMZ_DATE = "20261217T070000Z";

void BM_SigV4Sign(benchmark::State& state)
{
    const S3::Credentials credentials{
        "AKIAIOSFODNN7EXAMPLE", ToSecureString("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"), {}};
    S3::SigningKeyCache cache;
    for (auto _ : state)
    {
        S3::SignedRequest request{
            "GET", "s3.eu-west-1.amazonaws.com", "/bucket/dir/object", {}, {{"range", "bytes=0-4095"}}};
        benchmark::DoNotOptimize(S3::S3Signer::Sign(request, credentials, "eu-west-1", AMZ_DATE, &cache));
    }
}

std::string HexOf(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i)
    {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

void BM_SigV4Sign_Raw(benchmark::State& state)
{
    const std::string secret = "AWS4wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    for (auto _ : state)
    {
        const std::string canonical = std::string("GET\n/bucket/dir/object\n\nhost:s3.eu-west-1.amazonaws.com\n"
                                                  "range:bytes=0-4095\nx-amz-content-sha256:UNSIGNED-PAYLOAD\n"
                                                  "x-amz-date:") +
                                      AMZ_DATE + "\n\nhost;range;x-amz-content-sha256;x-amz-date\nUNSIGNED-PAYLOAD";
        unsigned char hash[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), hash);
        const std::string toSign = std::string("AWS4-HMAC-SHA256\n") + AMZ_DATE +
                                   "\n20261217/eu-west-1/s3/aws4_request\n" + HexOf(hash, sizeof hash);
        unsigned char key[EVP_MAX_MD_SIZE];
        unsigned int keyLength = 0;
        HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>("20261217"), 8, key, &keyLength);
        for (const char* step : {"eu-west-1", "s3", "aws4_request"})
        {
            unsigned char next[EVP_MAX_MD_SIZE];
            HMAC(EVP_sha256(), key, static_cast<int>(keyLength), reinterpret_cast<const unsigned char*>(step),
                 std::strlen(step), next, &keyLength);
            std::memcpy(key, next, keyLength);
        }
        unsigned char signature[EVP_MAX_MD_SIZE];
        unsigned int signatureLength = 0;
        HMAC(EVP_sha256(), key, static_cast<int>(keyLength), reinterpret_cast<const unsigned char*>(toSign.data()),
             toSign.size(), signature, &signatureLength);
        benchmark::DoNotOptimize(HexOf(signature, signatureLength));
    }
}
} // namespace

BENCHMARK(BM_S3GetObject)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_S3GetObject_Raw)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_AzureGetObject)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_AzureGetObject_Raw)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_SigV4Sign);
BENCHMARK(BM_SigV4Sign_Raw);
