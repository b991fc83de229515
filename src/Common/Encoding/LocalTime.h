// Local time stamps with milliseconds, as telemetry records carry them.
#pragma once

#include <string>

// The current local date and time as "%Y-%m-%dT%H:%M:%S.%i%z":
// three digits of milliseconds, then the offset from UTC as +hh:mm or -hh:mm
// (a zone at UTC gives "+00:00").
std::string PrintCurrentLocalMillisecTime();
