// Base64 in the forms that travel to the web service, into tokens and into stored settings.
//
//   ToBase64            standard alphabet, "=" padding, CR LF after every complete 72-character line
//   ToBase64SingleLine  standard alphabet, "=" padding, no line breaks (tokens, headers, JSON values)
//   ToBase64Url         URL-safe alphabet ("-", "_"), no padding, no line breaks
//   FromBase64          standard alphabet; blanks, tabs, CR and LF are skipped; padding required
//   FromBase64Url       URL-safe alphabet; the final padding may be left out; no white space
//
// Decoding checks its input whole: an invalid character, a misplaced "=" or an
// incomplete group throws InvalidArgumentException "Malformed Base64 input"
// instead of yielding a silently shortened result.
#pragma once

#include <string>
#include <string_view>

std::string ToBase64(std::string_view bytes);
std::string ToBase64SingleLine(std::string_view bytes);
std::string ToBase64Url(std::string_view bytes);
std::string FromBase64(const std::string& text);
std::string FromBase64Url(const std::string& text);
