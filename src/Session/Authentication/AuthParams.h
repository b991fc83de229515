#pragma once
// The plain values of the hub's challenge-response login, carried between the client authentication
// context, the authentication service proxy and the session actor. Byte strings are raw bytes (nonces,
// salts, SCRAM proofs); secrets are SecureString. All copy member by member.
//
//   client                                  hub
//   AuthInitParams {userName, clientNonce} ──>
//                                          <── AuthChallengeParams {loginKind, nonce = clientNonce + hub's,
//                                                                   scram[salt, iterations], quil[privateKey]}
//   AuthProofParams {nonce, scramProofs, quilProofs} ──>

#include <cstdint>
#include <string>
#include <vector>

#include "Crypto/SecureString.h"

struct AuthInitParams
{
    std::string userName;
    std::string clientNonce; // 16 random raw bytes
};

struct AuthChallengeParams
{
    struct Scram
    {
        std::string salt;
        uint32_t iterations = 0;
    };
    struct Quil
    {
        std::string privateKey; // PEM, protected by the principal's password
    };

    std::string loginKind; // "DEFAULT": no proof follows
    std::string nonce;     // the client nonce followed by the hub's part
    std::vector<Scram> scram;
    std::vector<Quil> quil;
};

struct AuthProofParams
{
    std::string nonce;
    std::vector<SecureString> scramProofs; // 64 raw bytes each, in the challenge's order
    std::vector<SecureString> quilProofs;  // Base64 signature text, or empty for a key that does not open
};
