// The SCRAM proof of one challenge entry beside the bare PBKDF2 it is made of, and the key-range locking
// records through the envelope beside the bare protobuf calls.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "Common/Tuple/Tuple.h"
#include "KeyRangeLocking/KeyRangeLockingMessages.h"
#include "Session/Authentication/ClientAuthContext.h"

namespace
{
constexpr uint32_t kScramRounds = 210000;
const std::string kSalt(16, '\x5c');

// One SCRAM entry of 210,000 rounds: the PBKDF2-HMAC-SHA-512 run plus the client key, stored key,
// signature and proof that follow it.
void BM_ScramProof(benchmark::State& state)
{
    auto context = AuthHelper::CreateClientContext("bench-user", ToSecureString("bench-password"));
    AuthChallengeParams challenge;
    challenge.loginKind = "SCRAM";
    challenge.nonce = context->GetClientNonce() + "hub-part-of-the-nonce";
    challenge.scram = {{kSalt, kScramRounds}};
    context->SetAuthChallenge(challenge);
    for (auto _ : state)
        benchmark::DoNotOptimize(context->GenerateScramProof(challenge.scram[0]));
}
BENCHMARK(BM_ScramProof)->Unit(benchmark::kMillisecond);

void BM_ScramProof_Raw(benchmark::State& state)
{
    const std::string password = "bench-password";
    unsigned char out[64];
    for (auto _ : state)
    {
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(kSalt.data()), static_cast<int>(kSalt.size()),
                          static_cast<int>(kScramRounds), EVP_sha512(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ScramProof_Raw)->Unit(benchmark::kMillisecond);
} // namespace

// A lock request of 100 ranges and a list answer of 100 intervals through the records and the envelope:
// the records filled into the request's extension, serialised and parsed back as the hub would; the
// answer parsed and read into records.
namespace
{
constexpr int kKrlRanges = 100;

std::string KrlKey(int i)
{
    const Tuple key = Tuple::Make(std::string("volmark/config/section"), uint32_t(i));
    return std::string(key.Data(), key.Size());
}

ServiceBaseProto::ResponseMsg KrlListAnswer()
{
    ServiceBaseProto::ResponseMsg response;
    response.set_requestid(1);
    response.mutable_error()->set_code(ServiceBaseProto::ResponseError::SUCCESS);
    response.set_versionmajor(3);
    response.set_versionminor(7);
    auto* list = response.MutableExtension(KeyRangeLockingResponseMsg::keyRangeLockingResponse)->mutable_listresponse();
    for (int i = 0; i < kKrlRanges; ++i)
    {
        auto* range = list->add_ranges();
        range->mutable_lockowner()->set_nodeid(7);
        range->mutable_lockowner()->set_lockid(0);
        range->set_locktype(LockRange::EXCLUSIVE);
        range->set_startkey(KrlKey(i));
        range->set_endkey(KrlKey(i));
        range->set_retentiontime(60);
    }
    return response;
}

ServiceBaseProto::RequestMsg KrlEnvelope()
{
    ServiceBaseProto::RequestMsg request;
    request.set_requestid(1);
    request.set_versionmajor(3);
    request.set_versionminor(7);
    return request;
}

void BM_KrlEnvelope100(benchmark::State& state)
{
    KeyRangeLocking::LockParams params;
    for (int i = 0; i < kKrlRanges; ++i)
    {
        KeyRangeLocking::LockRangeParams range;
        range.owner = KeyRangeLocking::LockOwner{NodeId(7), 0};
        range.type = KeyRangeLocking::LockType::Exclusive;
        const std::string key = KrlKey(i);
        range.range = TupleRange(ConstTuple(key), ConstTuple(key));
        range.retentionTime = std::chrono::seconds(60);
        params.ranges.push_back(range);
    }
    const std::string answer = KrlListAnswer().SerializeAsString();
    std::string bytes;
    for (auto _ : state)
    {
        ServiceBaseProto::RequestMsg request = KrlEnvelope();
        KeyRangeLocking::FillLockRequest(params,
                                         request.MutableExtension(KeyRangeLockingRequestMsg::keyRangeLockingRequest));
        request.SerializeToString(&bytes);
        ServiceBaseProto::RequestMsg received;
        received.ParseFromString(bytes);
        benchmark::DoNotOptimize(received);

        ServiceBaseProto::ResponseMsg response;
        response.ParseFromString(answer);
        auto ranges =
            KeyRangeLocking::ReadListAnswer(response.GetExtension(KeyRangeLockingResponseMsg::keyRangeLockingResponse));
        benchmark::DoNotOptimize(ranges);
    }
}
BENCHMARK(BM_KrlEnvelope100);

// The same messages built from plain byte strings and read into plain fields with the bare protobuf calls.
void BM_KrlEnvelope100_Raw(benchmark::State& state)
{
    std::vector<std::string> keys;
    for (int i = 0; i < kKrlRanges; ++i)
        keys.push_back(KrlKey(i));
    const std::string answer = KrlListAnswer().SerializeAsString();
    struct Plain
    {
        uint32_t node;
        uint64_t lockId;
        int type;
        std::string start, end;
        uint64_t retention;
    };
    std::string bytes;
    for (auto _ : state)
    {
        ServiceBaseProto::RequestMsg request = KrlEnvelope();
        auto* lock = request.MutableExtension(KeyRangeLockingRequestMsg::keyRangeLockingRequest);
        lock->set_requesttype(KeyRangeLockingRequestMsg::LOCK);
        auto* msg = lock->mutable_lockmsg();
        for (const auto& key : keys)
        {
            auto* range = msg->add_ranges();
            range->mutable_lockowner()->set_nodeid(7);
            range->mutable_lockowner()->set_lockid(0);
            range->set_locktype(LockRange::EXCLUSIVE);
            range->set_startkey(key);
            range->set_endkey(key);
            range->set_retentiontime(60);
        }
        request.SerializeToString(&bytes);
        ServiceBaseProto::RequestMsg received;
        received.ParseFromString(bytes);
        benchmark::DoNotOptimize(received);

        ServiceBaseProto::ResponseMsg response;
        response.ParseFromString(answer);
        std::vector<Plain> ranges;
        for (const auto& r :
             response.GetExtension(KeyRangeLockingResponseMsg::keyRangeLockingResponse).listresponse().ranges())
            ranges.push_back(Plain{r.lockowner().nodeid(), r.lockowner().lockid(), static_cast<int>(r.locktype()),
                                   r.startkey(), r.endkey(), r.retentiontime()});
        benchmark::DoNotOptimize(ranges);
    }
}
BENCHMARK(BM_KrlEnvelope100_Raw);
} // namespace
