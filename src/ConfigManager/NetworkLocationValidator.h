#pragma once
// Network-location settings: a String setting naming a service by host name, IPv4 address or bracketed
// IPv6 address, each with an optional port, or the same written as an "http"/"https" URL without path,
// user information, query or fragment. An empty value means that no location is set.
//
//   NetworkLocationParser     trims and lower-cases (no scheme is added: the stored value is what was typed)
//   NetworkLocationValidator  accepts or refuses a value element; never throws
//
// Host names: labels of 1 to 63 characters of a-z, 0-9 and "-", not starting or ending with "-", joined by
// single dots, 1 to 253 characters, no trailing dot. A name made only of numeric labels (such as
// "10.0.0.500" or "1.2.3") is refused, because resolvers would read it as a malformed address; names that
// merely contain dotted numbers, such as "v1.2.3.example.com", are valid host names and are accepted.
//
// Stateless; any thread.

#include <string>

#include "Common/Tuple/Tuple.h"

namespace Config
{

inline constexpr const char* HTTP_SCHEME = "http";
inline constexpr const char* HTTPS_SCHEME = "https";
inline constexpr const char* SCHEME_SEPARATOR = "://";

std::string NetworkLocationParser(const std::string& value, const std::string& context);
bool NetworkLocationValidator(const TupleElement& element);

namespace NetworkLocation
{
// Trim white space, then lower-case.
std::string NormalizeString(const std::string& value);
// The whole check on a text (what the validator runs on a String element's text).
bool IsValidLocation(const std::string& value);
bool IsValidHostname(const std::string& host);
bool IsValidPort(const std::string& port);
} // namespace NetworkLocation

} // namespace Config
