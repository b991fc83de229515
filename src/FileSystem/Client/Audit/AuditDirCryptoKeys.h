#pragma once
// The audit directory ".velor_audit": its name, and its crypto keys as every client learns them from the
// global setting "FileSystem.AuditDirCryptoKey". The keys count as set when the first key is not empty.
// Copies and destruction wipe the keys.

#include <optional>

#include "Crypto/SecureString.h"

namespace AuditDir
{
constexpr const char* NAME = ".velor_audit";
constexpr const char* CRYPTO_KEY_SETTING = "FileSystem.AuditDirCryptoKey";
} // namespace AuditDir

struct AuditDirCryptoKeys
{
    SecureString key;
    std::optional<SecureString> secondKey;

    bool IsSet() const { return !key.empty(); }
};
