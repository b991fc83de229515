#pragma once
// Digest descriptors and keyed hashes over OpenSSL's EVP digests.
//
//   CryptoHash  name, digest, output size; Digest() is a one-shot digest.
//   Hmac        HMAC over the descriptor's digest.
//   Pbkdf2      PBKDF2-HMAC over the descriptor's digest (PKCS5_PBKDF2_HMAC).
//   HMAC_SHA1   one-call HMAC-SHA1 into a MutableBuffer (see AESCryptoHelper).
//
// All hold no mutable state: one descriptor may be shared by any number of threads.
// Results are SecureStrings, since they are usually key material. Inputs may be
// SecureStrings or plain strings (CryptoHash::Hashable).

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "Crypto/CryptoException.h"
#include "Crypto/SecureString.h"

class CryptoHash
{
public:
    template <class Allocator> using Hashable = std::basic_string<char, std::char_traits<char>, Allocator>;

    CryptoHash(std::string name, const EVP_MD* function, int32_t outputSize)
        : m_name(std::move(name)), m_function(function), m_outputSize(outputSize)
    {
    }

    static CryptoHash Sha512();
    static CryptoHash Sha256();

    const std::string& GetName() const { return m_name; }
    const EVP_MD* GetFunction() const { return m_function; }
    int32_t GetOutputSize() const { return m_outputSize; }

    // The digest of the input's bytes, outputSize bytes long.
    template <class Allocator> SecureString Digest(const Hashable<Allocator>& input) const
    {
        return DigestBytes(input.data(), input.size());
    }
    SecureString DigestBytes(const void* data, size_t size) const;

    // "HASH_" + name + " failed"
    std::string ExceptionText() const;

private:
    std::string m_name;
    const EVP_MD* m_function;
    int32_t m_outputSize;
};

class Hmac
{
public:
    explicit Hmac(const CryptoHash& hash)
        : m_name(hash.GetName()), m_function(hash.GetFunction()), m_outputSize(hash.GetOutputSize())
    {
    }

    // The HMAC of `data` under `key`, as long as the digest's output.
    template <class Allocator>
    SecureString Digest(const CryptoHash::Hashable<Allocator>& key, const std::string& data) const
    {
        return DigestBytes(key.data(), key.size(), data.data(), data.size());
    }
    // A failure of OpenSSL's HMAC throws CryptoException "HMAC failed: " + OpenSSL text.
    SecureString DigestBytes(const void* key, size_t keySize, const void* data, size_t dataSize) const;

private:
    std::string m_name;
    const EVP_MD* m_function;
    int32_t m_outputSize;
};

class Pbkdf2
{
public:
    explicit Pbkdf2(const CryptoHash& hash)
        : m_name(hash.GetName()), m_function(hash.GetFunction()), m_outputSize(hash.GetOutputSize())
    {
    }

    // PBKDF2-HMAC of the password and salt; outputSize -1 means the digest's output size.
    template <class Allocator>
    SecureString Digest(const CryptoHash::Hashable<Allocator>& password, const std::string& salt, int iterations,
                        int outputSize = -1) const
    {
        return DigestBytes(password.data(), password.size(), salt, iterations, outputSize);
    }
    SecureString DigestBytes(const char* password, size_t passwordSize, const std::string& salt, int iterations,
                             int outputSize) const;

    // "PKCS5_PBKDF2_HMAC_" + name + " failed"
    std::string ExceptionText() const;

private:
    std::string m_name;
    const EVP_MD* m_function;
    int32_t m_outputSize;
};
