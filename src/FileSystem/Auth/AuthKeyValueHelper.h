#pragma once
// Auth::AuthKeyValueHelper: values of the records that the access layer writes into a volmark's metadata.

#include <string>

#include "Common/Tuple/Tuple.h"

namespace Auth
{
class AuthKeyValueHelper
{
public:
    // A telemetry record's value: (actor, current UTC time as text) followed by the elements of `data`.
    static Tuple CreateTelemetryRecordValue(std::string actor, const ConstTuple& data);
};
} // namespace Auth
