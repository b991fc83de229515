#pragma once
// Errors of logins and access rights.

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/CryptoException.h"

VELOR_DECLARE_EXCEPTION(NoVolmarkPermissionsException, std::runtime_error);
// AuthorizationException (a needed key or right is missing) is declared with the common exceptions.
