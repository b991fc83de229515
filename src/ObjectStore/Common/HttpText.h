#pragma once
// Texts of HTTP requests to object URLs.
//
//   CreateHttpByteRange(100, 50)            "bytes=100-149" (an inclusive range, "bytes=%llu-%llu")
//   StripQueryParams("https://h/o?sig=x")   "https://h/o"   (what logs, traces and texts may show)
//   ParseContentRangeStart("bytes 5-9/20")  true, 5
//
// A presigned URL carries its credentials in the query string, so only the stripped form of a URL is
// ever logged, traced or put into an exception text. Pure functions; thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

// The range header value of `length` bytes from `offset`. A length of 0 has no inclusive form (it would
// wrap to offset - 1): InvalidArgumentException, as is a range whose last byte lies beyond 2^64 - 1.
std::string CreateHttpByteRange(uint64_t offset, uint64_t length);

// The first byte of a Content-Range value "bytes a-b/total" into `start`; false when the text is not
// of that form.
bool ParseContentRangeStart(const std::string& text, uint64_t* start);

// The part of `url` before its first "?"; the whole url when it has none.
std::string_view StripQueryParams(std::string_view url);
