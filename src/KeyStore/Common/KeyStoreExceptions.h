#pragma once
// Errors of the key store engines that callers catch by type.

#include "Common/Exception/CommonExceptions.h"

// A write transaction could not be committed.
VELOR_DECLARE_EXCEPTION(KeyStoreCommitException, std::runtime_error);
