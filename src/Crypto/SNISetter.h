#pragma once
// Puts the TLS server name indication into client sessions.
//
// Handle ignores a null session. When OpenSSL refuses the name (empty, longer than
// 255 bytes), it logs "Failed to configure the SSL SNI Hostname: " + the TLS error's
// message at error level on the default logger and throws SystemException with that
// message.

#include <string>

#include "Crypto/SecureSessionHandler.h"

class SNISetter : public SecureSessionHandler
{
public:
    explicit SNISetter(std::string hostName) : hostName(std::move(hostName)) {}
    void Handle(SSL* session) override;

    std::string hostName;
};
