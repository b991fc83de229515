// Fuzzes the client's reading of the hub's login challenge: any envelope the transport could parse, whole
// or partial, read as the answer to INIT and handed to a fresh login context, which then makes its proofs.
// The login must never crash, and it must refuse, before any PBKDF2 run, a challenge with a SCRAM count
// outside 15000..2100000 or with counts summing above 4,200,000; an accepted challenge yields one 64-byte
// proof per SCRAM entry and one (possibly empty) proof per key entry.
//
// The binary is linked with PKCS5_PBKDF2_HMAC wrapped: the wrapper counts the runs, stops the process on a
// run with a count outside the bounds, and derives with one round only, so that the fuzzer spends its time
// on the reading and the checks rather than on the key stretching the bounds already limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <openssl/evp.h>

#include "Common/Exception/CommonExceptions.h"
#include "Session/AuthMessage.pb.h"
#include "Session/Authentication/ClientAuthContext.h"
#include "Session/Authentication/ScramHelper.h"
#include "Session/ServerSession/AuthResponseReader.h"
#include "Session/SessionExceptions.h"

namespace
{
uint64_t g_pbkdf2Runs = 0;
uint64_t g_pbkdf2Rounds = 0;

// Whether the login must accept the SCRAM entries of `challenge`.
bool Acceptable(const AuthChallengeParams& challenge)
{
    uint64_t total = 0;
    for (const auto& entry : challenge.scram)
    {
        if (entry.iterations < static_cast<uint32_t>(ScramHelper::MIN_ITERATIONS) ||
            entry.iterations > static_cast<uint32_t>(ScramHelper::MAX_ITERATIONS))
            return false;
        total += entry.iterations;
    }
    return total <= ClientAuthContext::MAX_TOTAL_ITERATIONS;
}

void ExpectNoChallenge(const ClientAuthContext& context)
{
    try
    {
        (void)context.GenerateAuthProof();
        abort(); // a refused challenge was kept
    }
    catch (const InvalidStateException&)
    {
    }
}
} // namespace

extern "C" int __real_PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                                        const EVP_MD* digest, int keylen, unsigned char* out);

extern "C" int __wrap_PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                                        const EVP_MD* digest, int keylen, unsigned char* out)
{
    if (iter < ScramHelper::MIN_ITERATIONS || iter > ScramHelper::MAX_ITERATIONS)
        abort(); // a count outside the bounds reached the key stretching
    ++g_pbkdf2Runs;
    g_pbkdf2Rounds += static_cast<uint64_t>(iter);
    return __real_PKCS5_PBKDF2_HMAC(pass, passlen, salt, saltlen, 1, digest, keylen, out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServiceBaseProto::ResponseMsg response;
    // A failed parse still leaves what was read before the fault; the login must cope with that too.
    (void)response.ParsePartialFromArray(data, static_cast<int>(size));
    const std::unique_ptr<AuthChallengeParams> read = AuthResponseReader::ReadChallenge(response);
    const bool acceptable = Acceptable(*read);
    g_pbkdf2Runs = 0;
    g_pbkdf2Rounds = 0;

    // The hub's nonce continues the client's: the context's own nonce goes in front of what was read.
    auto context = AuthHelper::CreateClientContext("fuzz-user", ToSecureString("fuzz-password"));
    AuthChallengeParams challenge = *read;
    challenge.nonce = context->GetClientNonce() + read->nonce;
    try
    {
        context->SetAuthChallenge(challenge);
        if (!acceptable)
            abort(); // accepted a count outside the bounds or a total above the limit
    }
    catch (const ScramException&)
    {
        if (acceptable || g_pbkdf2Runs != 0)
            abort(); // refused an acceptable challenge, or refused after stretching
        ExpectNoChallenge(*context);
        return 0;
    }

    const AuthProofParams proof = context->GenerateAuthProof();
    uint64_t total = 0;
    for (const auto& entry : challenge.scram)
        total += entry.iterations;
    if (proof.nonce != challenge.nonce || proof.scramProofs.size() != challenge.scram.size() ||
        proof.quilProofs.size() != challenge.quil.size() || g_pbkdf2Runs != challenge.scram.size() ||
        g_pbkdf2Rounds != total)
        abort();
    for (const auto& scram : proof.scramProofs)
        if (scram.size() != 64)
            abort();

    // A nonce that does not continue the client's is refused on a fresh context, whatever the entries.
    auto other = AuthHelper::CreateClientContext("fuzz-user", ToSecureString("fuzz-password"));
    AuthChallengeParams foreign = *read;
    if (foreign.nonce.compare(0, other->GetClientNonce().size(), other->GetClientNonce()) != 0)
    {
        try
        {
            other->SetAuthChallenge(foreign);
            abort();
        }
        catch (const ScramException&)
        {
        }
        ExpectNoChallenge(*other);
    }
    return 0;
}
