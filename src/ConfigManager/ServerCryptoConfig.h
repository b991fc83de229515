#pragma once
// The server's RSA crypto for a volmark, as the configuration manager uses it. A client holds only the
// public key: it can encrypt for the hub but cannot decrypt.

#include <string>

#include "Common/Tuple/Tuple.h"

class ServerCryptoConfig
{
public:
    virtual ~ServerCryptoConfig() = default;

    virtual std::string Encrypt(const std::string& plain) const = 0;
    // Only with the private key.
    virtual std::string Decrypt(const std::string& cipher) const = 0;
    // The value encrypted with the server's public key in the encrypted tuple form.
    virtual Tuple Encrypt(const ConstTuple& value) const = 0;
    virtual bool CanDecrypt() const = 0;
};
