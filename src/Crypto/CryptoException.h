#pragma once
// Errors of the cryptographic layer.
//
// CryptoException is the error of every failed cryptographic operation. Its text
// names the failed step, usually followed by the OpenSSL error text
// (GetLastCryptoError). It is always thrown wrapped (VELOR_THROW), so the wrapper
// records the throw site; callers catch CryptoException.
//
// WrongCredentialsException is the login failure: a wrong password, pass phrase,
// secret or token answer. It is a CryptoException, so code that turns crypto
// failures into login failures can catch either.

#include <stdexcept>
#include <string>

#include "Common/Exception/Exception.h"

class CryptoException : public std::runtime_error
{
public:
    explicit CryptoException(const std::string& message) : std::runtime_error(message) {}
};

class WrongCredentialsException : public CryptoException
{
public:
    static constexpr const char* DEFAULT_TEXT = "Hmm, that didn't work. Please check your username / password.";
    WrongCredentialsException() : CryptoException(DEFAULT_TEXT) {}
    explicit WrongCredentialsException(const std::string& message) : CryptoException(message) {}
};
