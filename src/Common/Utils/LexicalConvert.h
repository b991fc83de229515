#pragma once
// Checked conversion of decimal text to unsigned integers.
//
// Accepted: an optional leading "+", then one or more decimal digits whose value fits the type.
// Refused: an empty text, any other character (blanks included), a value that does not fit, and a
// negative number: "-1" is refused rather than read as the type's maximum. "-0" reads as 0.
// On refusal `out` is left unchanged. Never throws.

#include <cstdint>
#include <string_view>

bool TryLexicalConvertUint32(std::string_view text, uint32_t& out);
bool TryLexicalConvertUint64(std::string_view text, uint64_t& out);
