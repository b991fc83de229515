// UTF-8 text helpers shared by the whole system.
//
// Contract: inputs are UTF-8; the functions keep no state and are reentrant.
// Case handling applies the Unicode lower-case mapping character by character,
// so it is locale-independent and stable across machines (it feeds the
// case-insensitive tuple order, which must be identical on every peer).
#pragma once

#include <cstdint>
#include <string>

// Number of Unicode code points (not bytes) of a UTF-8 string.
uint64_t UtfStrLen(const std::string& s);

// Compares two UTF-8 strings without regard to case; returns a value below,
// equal to or above 0.
int Utf8Icompare(const std::string& a, const std::string& b);

// The string lower-cased with the Unicode case mapping.
std::string ToLower(const std::string& s);
