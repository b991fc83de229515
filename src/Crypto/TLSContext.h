#pragma once
// The TLS settings of one peer: an OpenSSL SSL_CTX (through Boost.Asio's context,
// from which each connection's TLS stream is made), the handlers applied to every
// new session, and the server-name callbacks of a server context.
//
// Every context has TLS compression off and the cipher list
// CryptoDefinitions::TLS_DEFAULT_CIPHERS unless another is given (an invalid list is
// ignored; OpenSSL's default then stays, which has no anonymous or null cipher either).
//
// Built by one thread, then only read; ConfigureSession is const.

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "Crypto/CryptoDefinitions.h"
#include "Crypto/SecureSessionHandler.h"
#include "Crypto/ServerCallbacks.h"

class TLSContext
{
public:
    TLSContext(boost::asio::ssl::context::method method, std::vector<std::shared_ptr<SecureSessionHandler>> handlers,
               std::shared_ptr<ServerCallbacks> serverCallbacks = nullptr,
               const std::string& cipherList = CryptoDefinitions::TLS_DEFAULT_CIPHERS);

    // Calls Handle of every session handler, in order, skipping null entries.
    void ConfigureSession(SSL* session) const;

    boost::asio::ssl::context& GetContext() { return context; }
    SSL_CTX* NativeHandle() { return context.native_handle(); }

    boost::asio::ssl::context context;

private:
    std::vector<std::shared_ptr<SecureSessionHandler>> m_sessionHandlers;
    std::shared_ptr<ServerCallbacks> m_serverCallbacks;
};
