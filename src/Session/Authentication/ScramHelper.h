#pragma once
// The SCRAM functions over SHA-512 that the hub login, the web-service SCRAM login and principal creation
// share. Every constant, byte order and failure text here is relied on by those callers and by the hub.
//
// The hub's auth message is six raw byte strings joined by single commas, with no prefixes, no escaping
// and no channel binding (kept as is for the hub's sake):
//
//   userName "," clientNonce "," nonce "," salt "," decimal(iterations) "," nonce
//
// Iteration counts outside 15000..2100000 (both accepted) throw ScramException "Unacceptable
// iterations." before any PBKDF2 run. A failing RAND_bytes throws CryptoException "RAND_bytes failed: "
// + the OpenSSL text. All functions are static and reentrant.

#include <cstdint>
#include <string>

#include "Crypto/SecureString.h"
#include "Session/Authentication/AuthParams.h"
#include "Session/Authentication/ScramCore.h"
#include "Session/Authentication/ScramUserParams.h"

class ScramHelper
{
public:
    static constexpr int MIN_ITERATIONS = 15000;
    static constexpr int MAX_ITERATIONS = 2100000;
    static constexpr int NONCE_LENGTH = 16;

    static std::string GenerateNonce(int length);
    static std::string RandomBytes(int length);
    static ScramUserParams GenerateScramUserParams(const SecureString& password, uint32_t iterations);
    static SecureString CalculateClientKey(const SecureString& password, const std::string& salt, int iterations);
    static SecureString CalculateStoredKey(const SecureString& password, const std::string& salt, int iterations);
    static SecureString CalculateStoredKey(const SecureString& clientKey);
    static SecureString CalculateClientSignature(const SecureString& storedKey, const AuthInitParams& init,
                                                 const AuthChallengeParams::Scram& scram, const std::string& nonce);
    static SecureString CalculateProof(const SecureString& a, const SecureString& b);

    // The auth message of the client signature (see above).
    static std::string AuthMessage(const AuthInitParams& init, const AuthChallengeParams::Scram& scram,
                                   const std::string& nonce);
    // Throws "Unacceptable iterations." outside the bounds.
    static void CheckIterations(int iterations);
};
