#pragma once
// Readable texts of OpenSSL errors.
//
// GetLastCryptoError: takes the oldest error of the calling thread's OpenSSL error
// queue, removes it and returns its text; later errors stay queued. An empty queue
// (a call that failed without saying why) gives NO_CRYPTO_ERROR_DETAIL. The first call in the process loads OpenSSL's
// error strings (thread-safe). Any thread may call it; each reads its own queue.
//
// GetCertVerifyErrorString: OpenSSL's text for a certificate verification result.
//
// ThrowCryptoError: throws CryptoException(prefix + GetLastCryptoError()), the form
// of every failed OpenSSL call ("EVP_EncryptInit_ex failed: " + text).

#include <string>

#include "Crypto/CryptoException.h"

inline constexpr const char* NO_CRYPTO_ERROR_DETAIL = "no detail reported by OpenSSL";
// The cause of a failed final step of an AES-GCM decryption given a tag: OpenSSL reports none.
inline constexpr const char* GCM_TAG_MISMATCH = "the GCM tag does not match (wrong key, IV or tag, or altered data)";

std::string GetLastCryptoError();
std::string GetCertVerifyErrorString(long code);

#define VELOR_THROW_CRYPTO(prefix) VELOR_THROW(CryptoException(std::string(prefix) + GetLastCryptoError()))
