#pragma once
// CompressionException: a block that cannot be compressed or decompressed as marked. Always thrown wrapped.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(CompressionException, std::runtime_error);
