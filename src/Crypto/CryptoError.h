#pragma once
// Readable texts of OpenSSL errors.
//
// GetLastCryptoError: takes the oldest error of the calling thread's OpenSSL error
// queue, removes it and returns its text; later errors stay queued. An empty queue
// gives OpenSSL's text for code 0. The first call in the process loads OpenSSL's
// error strings (thread-safe). Any thread may call it; each reads its own queue.
//
// GetCertVerifyErrorString: OpenSSL's text for a certificate verification result.
//
// ThrowCryptoError: throws CryptoException(prefix + GetLastCryptoError()), the form
// of every failed OpenSSL call ("EVP_EncryptInit_ex failed: " + text).

#include <string>

#include "Crypto/CryptoException.h"

std::string GetLastCryptoError();
std::string GetCertVerifyErrorString(long code);

#define VELOR_THROW_CRYPTO(prefix) VELOR_THROW(CryptoException(std::string(prefix) + GetLastCryptoError()))
