#include "Session/Authentication/ScramHelper.h"

#include <openssl/rand.h>

#include "Crypto/CryptoError.h"
#include "Crypto/CryptoException.h"
#include "Session/SessionExceptions.h"

namespace
{
const ScramCore& Sha512Core()
{
    static const ScramCore core(CryptoHash::Sha512());
    return core;
}
} // namespace

std::string ScramHelper::GenerateNonce(int length)
{
    return RandomBytes(length);
}

std::string ScramHelper::RandomBytes(int length)
{
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (bytes.empty())
        return bytes;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), length) != 1)
        VELOR_THROW_CRYPTO("RAND_bytes failed: ");
    return bytes;
}

void ScramHelper::CheckIterations(int iterations)
{
    if (iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS)
        VELOR_THROW(ScramException("Unacceptable iterations."));
}

ScramUserParams ScramHelper::GenerateScramUserParams(const SecureString& password, uint32_t iterations)
{
    ScramUserParams params;
    params.salt = RandomBytes(NONCE_LENGTH);
    params.storedKey = CalculateStoredKey(password, params.salt, static_cast<int>(iterations));
    params.iterations = iterations;
    return params;
}

SecureString ScramHelper::CalculateClientKey(const SecureString& password, const std::string& salt, int iterations)
{
    CheckIterations(iterations);
    SecureString salted = Sha512Core().SaltedPassword(password, salt, iterations);
    SecureString clientKey = Sha512Core().ClientKey(salted);
    SecureWipe(salted);
    return clientKey;
}

SecureString ScramHelper::CalculateStoredKey(const SecureString& password, const std::string& salt, int iterations)
{
    SecureString clientKey = CalculateClientKey(password, salt, iterations);
    SecureString stored = CalculateStoredKey(clientKey);
    SecureWipe(clientKey);
    return stored;
}

SecureString ScramHelper::CalculateStoredKey(const SecureString& clientKey)
{
    return Sha512Core().StoredKey(clientKey);
}

std::string ScramHelper::AuthMessage(const AuthInitParams& init, const AuthChallengeParams::Scram& scram,
                                     const std::string& nonce)
{
    std::string message;
    message.reserve(init.userName.size() + init.clientNonce.size() + 2 * nonce.size() + scram.salt.size() + 16);
    message.append(init.userName).append(1, ',');
    message.append(init.clientNonce).append(1, ',');
    message.append(nonce).append(1, ',');
    message.append(scram.salt).append(1, ',');
    message.append(std::to_string(scram.iterations)).append(1, ',');
    message.append(nonce);
    return message;
}

SecureString ScramHelper::CalculateClientSignature(const SecureString& storedKey, const AuthInitParams& init,
                                                   const AuthChallengeParams::Scram& scram, const std::string& nonce)
{
    return Sha512Core().Signature(storedKey, AuthMessage(init, scram, nonce));
}

SecureString ScramHelper::CalculateProof(const SecureString& a, const SecureString& b)
{
    return ScramCore::Xor(a, b);
}
