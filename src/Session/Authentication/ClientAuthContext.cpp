#include "Session/Authentication/ClientAuthContext.h"

#include "Actors/ExecuteGuarded.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/RSACryptoHelper.h"
#include "Session/Authentication/ScramHelper.h"
#include "Session/SessionExceptions.h"

ClientAuthContext::ClientAuthContext(const std::string& name, const SecureString& password)
    : m_name(name), m_password(password), m_clientNonce(ScramHelper::GenerateNonce(ScramHelper::NONCE_LENGTH))
{
}

void ClientAuthContext::SetAuthChallenge(const AuthChallengeParams& challenge)
{
    if (challenge.nonce.size() < m_clientNonce.size() ||
        challenge.nonce.compare(0, m_clientNonce.size(), m_clientNonce) != 0)
        VELOR_THROW(ScramException("Unacceptable nonce."));
    // Refuse the whole challenge before any PBKDF2 run when it would cost more than two entries at the
    // largest count, or when one of its entries lies outside the bounds.
    uint64_t total = 0;
    for (const auto& entry : challenge.scram)
    {
        ScramHelper::CheckIterations(static_cast<int>(entry.iterations));
        total += entry.iterations;
    }
    if (total > MAX_TOTAL_ITERATIONS)
        VELOR_THROW(ScramException("Unacceptable iterations."));
    m_challenge = std::make_unique<AuthChallengeParams>(challenge);
}

AuthInitParams ClientAuthContext::GenerateAuthInit() const
{
    return AuthInitParams{m_name, m_clientNonce};
}

const AuthChallengeParams& ClientAuthContext::Challenge() const
{
    if (!m_challenge)
        VELOR_THROW(InvalidStateException("No authentication challenge was set."));
    return *m_challenge;
}

AuthProofParams ClientAuthContext::GenerateAuthProof() const
{
    const AuthChallengeParams& challenge = Challenge();
    AuthProofParams proof;
    proof.nonce = challenge.nonce;
    proof.quilProofs.reserve(challenge.quil.size());
    for (const auto& entry : challenge.quil)
        proof.quilProofs.push_back(GenerateQuilProof(entry));
    proof.scramProofs.reserve(challenge.scram.size());
    for (const auto& entry : challenge.scram)
        proof.scramProofs.push_back(GenerateScramProof(entry));
    return proof;
}

SecureString ClientAuthContext::GenerateScramProof(const AuthChallengeParams::Scram& entry) const
{
    const AuthChallengeParams& challenge = Challenge();
    SecureString clientKey =
        ScramHelper::CalculateClientKey(m_password, entry.salt, static_cast<int>(entry.iterations));
    SecureString storedKey = ScramHelper::CalculateStoredKey(clientKey);
    SecureString signature =
        ScramHelper::CalculateClientSignature(storedKey, AuthInitParams{m_name, m_clientNonce}, entry, challenge.nonce);
    SecureString proof = ScramHelper::CalculateProof(signature, clientKey);
    SecureWipe(clientKey);
    SecureWipe(storedKey);
    SecureWipe(signature);
    return proof;
}

SecureString ClientAuthContext::GenerateQuilProof(const AuthChallengeParams::Quil& entry) const
{
    const AuthChallengeParams& challenge = Challenge();
    // A key that does not open (wrong password, malformed PEM) is logged by ExecuteSafe and answered with an
    // empty proof; the other entries still count. Only the opening is guarded: a failing signature propagates.
    auto helper = ExecuteSafe(
        [&] { return RSACryptoHelper::CreateFromPrivate(entry.privateKey, m_password, VolmarkVersionCurrent); });
    if (!helper)
        return SecureString();
    return ToSecureString(helper->Sign(challenge.nonce));
}

std::unique_ptr<ClientAuthContext> AuthHelper::CreateClientContext(const std::string& name,
                                                                   const SecureString& password)
{
    return std::make_unique<ClientAuthContext>(name, password);
}
