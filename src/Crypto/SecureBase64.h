#pragma once
// Base64 decoding of key material straight into wiped memory: the decoded bytes never stay behind in an
// ordinary string. Malformed input throws InvalidArgumentException "Malformed Base64 input".

#include <string_view>

#include "Crypto/SecureString.h"

SecureString SecureFromBase64(std::string_view text);
