#pragma once
// The RSA interface of one key (public only, or with its private key). All
// operations are const; implementations are safe to share between threads.

#include <string>

class RSACryptoBase
{
public:
    virtual ~RSACryptoBase() = default;
    // One cipher block text of a plain text of at most GetMaxBytesDecrypted() bytes.
    virtual std::string Encrypt(const std::string& plain) const = 0;
    // The plain text of one cipher block text.
    virtual std::string Decrypt(const std::string& cipherText) const = 0;
    // The largest plain text one block can carry.
    virtual int GetMaxBytesDecrypted() const = 0;
};
