#pragma once
// The SCRAM key chain over any digest, with no bounds and no message layout of its own:
//
//   SaltedPassword  = PBKDF2-HMAC-H(password, salt, i)        (the digest's output size)
//   ClientKey       = HMAC-H(SaltedPassword, "Client Key")
//   StoredKey       = H(ClientKey)
//   ClientSignature = HMAC-H(StoredKey, AuthMessage)
//   ClientProof     = ClientKey XOR ClientSignature
//   ServerKey       = HMAC-H(SaltedPassword, "Server Key")
//   ServerSignature = HMAC-H(ServerKey, AuthMessage)
//
// ScramHelper runs it over SHA-512 with the hub's iteration bounds and auth message; the standard
// exchanges (SHA-1, SHA-256) run over the same core. Reentrant: it holds only const descriptors.

#include <string>

#include "Crypto/CryptoHash.h"
#include "Crypto/SecureString.h"

class ScramCore
{
public:
    explicit ScramCore(const CryptoHash& hash) : m_hash(hash), m_hmac(hash), m_pbkdf2(hash) {}

    SecureString SaltedPassword(const SecureString& password, const std::string& salt, int iterations) const
    {
        return m_pbkdf2.Digest(password, salt, iterations);
    }
    SecureString ClientKey(const SecureString& saltedPassword) const
    {
        return m_hmac.Digest(saltedPassword, std::string("Client Key"));
    }
    SecureString ServerKey(const SecureString& saltedPassword) const
    {
        return m_hmac.Digest(saltedPassword, std::string("Server Key"));
    }
    SecureString StoredKey(const SecureString& clientKey) const { return m_hash.Digest(clientKey); }
    // HMAC keyed with `key` (the stored key for the client signature, the server key for the server's).
    SecureString Signature(const SecureString& key, const std::string& authMessage) const
    {
        return m_hmac.Digest(key, authMessage);
    }

    // Byte-wise XOR over the common length; the longer argument's remaining bytes follow unchanged.
    static SecureString Xor(const SecureString& a, const SecureString& b)
    {
        const SecureString& longer = a.size() >= b.size() ? a : b;
        const SecureString& shorter = a.size() >= b.size() ? b : a;
        SecureString result = longer;
        for (size_t i = 0; i < shorter.size(); ++i)
            result[i] = static_cast<char>(result[i] ^ shorter[i]);
        return result;
    }

private:
    CryptoHash m_hash;
    Hmac m_hmac;
    Pbkdf2 m_pbkdf2;
};

inline SecureString operator^(const SecureString& a, const SecureString& b)
{
    return ScramCore::Xor(a, b);
}
