#pragma once
// A lock that was not acquired.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(LockingException, std::runtime_error);
