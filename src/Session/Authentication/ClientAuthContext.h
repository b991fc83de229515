#pragma once
// The state of one login attempt at the hub's authentication service: the principal's name and password,
// a client nonce drawn once at construction, and the challenge the service returned.
//
//   CreateClientContext ── GenerateAuthInit ──> Init ── SetAuthChallenge ── GenerateAuthProof ──> Proof
//
// SetAuthChallenge refuses, with ScramException, a challenge whose nonce does not begin with the client
// nonce ("Unacceptable nonce.") and one whose SCRAM entries ask for more than MAX_TOTAL_ITERATIONS PBKDF2
// rounds in all ("Unacceptable iterations."); a refused challenge leaves the earlier one stored. Each SCRAM
// entry's count must also lie within ScramHelper's bounds. A Quil key that does not open with the password
// yields an empty proof at its place. Proofs need a stored challenge (InvalidStateException otherwise).
//
// Owned by the one coroutine that runs the login; no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "Crypto/SecureString.h"
#include "Session/Authentication/AuthParams.h"

class ClientAuthContext
{
public:
    // Two entries at the largest accepted count; anything above only burns the client's CPU.
    static constexpr uint64_t MAX_TOTAL_ITERATIONS = 4200000;

    ClientAuthContext(const std::string& name, const SecureString& password);

    void SetAuthChallenge(const AuthChallengeParams& challenge);
    AuthInitParams GenerateAuthInit() const;
    AuthProofParams GenerateAuthProof() const;
    SecureString GenerateScramProof(const AuthChallengeParams::Scram& entry) const;
    SecureString GenerateQuilProof(const AuthChallengeParams::Quil& entry) const;

    const std::string& GetClientNonce() const { return m_clientNonce; }

private:
    const AuthChallengeParams& Challenge() const;

    std::string m_name;
    SecureString m_password;
    std::string m_clientNonce;
    std::unique_ptr<AuthChallengeParams> m_challenge;
};

namespace AuthHelper
{
// A context with a fresh client nonce. Throws CryptoException when the random generator fails.
std::unique_ptr<ClientAuthContext> CreateClientContext(const std::string& name, const SecureString& password);
} // namespace AuthHelper
