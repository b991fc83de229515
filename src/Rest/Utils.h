// Query-parameter lookups of REST handlers.
//
// Names compare equal when they have the same length and match character by
// character without regard to case (global locale). The first match wins.
#pragma once

#include <string>

#include "Rest/HttpTypes.h"

// The first parameter named `name`, or parameters.end().
HttpParameters::const_iterator FindParameter(const HttpParameters& parameters, const std::string& name);

// The value of the first parameter named `name`, or "" when there is none.
// When `required` and the value is empty (absent or present but empty), throws
// InvalidArgumentException "Empty required parameter '<name>' is not allowed!".
std::string GetParameterValue(const HttpParameters& parameters, const std::string& name, bool required);

// The value of the first parameter named `name` when present and not empty,
// otherwise `defaultValue`.
std::string GetParameterValueOr(const HttpParameters& parameters, const std::string& name, std::string defaultValue);
