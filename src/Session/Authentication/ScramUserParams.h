#pragma once
// A password's SCRAM record as a server keeps it: the stored key (SHA-512 of the client key, 64 bytes),
// the salt (raw bytes) and the PBKDF2 iteration count. ScramHelper::GenerateScramUserParams fills it.

#include <cstdint>
#include <string>

#include "Crypto/SecureString.h"

struct ScramUserParams
{
    SecureString storedKey;
    std::string salt;
    uint32_t iterations = 0;
};
