#pragma once
// The credentials with which an engine logs in to a volmark: the server login of the volmark login
// control takes them unchanged. Secrets live in SecureString.

#include <optional>
#include <string>

#include "Crypto/SecureString.h"

namespace Auth
{
struct CryptoCredentials
{
    SecureString privateKey;         // single-line Base64 of the member's private key in PEM form
    SecureString workspaceCommonKey; // single-line Base64 of the workspace common key
    SecureString token;
    std::string volmarkId;
    std::optional<std::string> webServiceUrl;
};
} // namespace Auth
