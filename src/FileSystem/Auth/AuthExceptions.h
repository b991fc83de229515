#pragma once
// Errors of logins and access rights.

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/CryptoException.h"

VELOR_DECLARE_EXCEPTION(NoVolmarkPermissionsException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(AuthorizationException, std::runtime_error);
