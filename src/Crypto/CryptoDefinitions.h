#pragma once
// Tunables of the crypto primitives, in one place.

#include <cstddef>
#include <cstdint>

namespace CryptoDefinitions
{

// AES-256-GCM as every encrypted value of this system uses it: key, initialisation vector and tag sizes
// in bytes. The IV size is part of stored formats (AESValue keeps the IV in its first 12 bytes).
constexpr size_t AES_KEY_SIZE = 32;
constexpr size_t AES_GCM_IV_SIZE = 12;
constexpr size_t AES_GCM_TAG_SIZE = 16;

// Bits of every RSA key this system generates, and its public exponent.
constexpr int RSA_KEY_BITS = 2048;
constexpr unsigned long RSA_PUBLIC_EXPONENT = 65537;

// PBKDF2 (HMAC-SHA256) iterations of a pass-phrase protected PKCS #8 private key.
// The pass phrase is usually a user's password and the protected key is stored on
// the hub, so the count sets the cost of an offline guess. OpenSSL's default is
// 2048; the count is written into the key's own parameters, so every PKCS #8 reader
// (older clients included) opens keys written with any count.
constexpr int PKCS8_PBKDF2_ITERATIONS = 100000;

// Cipher list of every TLS context: OpenSSL's default without the weak ciphers, and
// never an anonymous or a null cipher.
constexpr const char* TLS_DEFAULT_CIPHERS = "DEFAULT:!RC4:!RC2:!3DES:!DES:!IDEA:!aNULL:!eNULL";

} // namespace CryptoDefinitions
