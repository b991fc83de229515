#pragma once
// Raised when serialised bytes are too short or malformed for the value being read.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(SerializationException, std::runtime_error, "Serialization exception.");
