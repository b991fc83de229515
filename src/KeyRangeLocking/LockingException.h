#pragma once
// A lock that was not acquired. Raised by the takers of key-range locks (the configuration manager, the
// SDK's data stores) when the locking service does not grant a lock in time.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(LockingException, std::runtime_error);
