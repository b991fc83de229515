#pragma once
// Bounds on the nesting of JSON texts the library reads from outside (the host's configuration, the web
// service's answers). The JSON readers build and free trees by recursion, so a text nested a million
// levels deep would exhaust the calling thread's stack; such a text is refused before it is parsed.

#include <cstddef>
#include <string_view>

namespace VelorNativeSdk
{
// The deepest nesting of arrays and objects any JSON text the library reads may have.
inline constexpr size_t MAX_JSON_NESTING = 64;

// The deepest nesting of arrays and objects in `text`, counted in one pass without recursion; brackets
// inside strings (escapes included) do not count. Counting stops at `limit` + 1. The text need not be
// valid JSON: the parser that follows judges that.
size_t JsonNestingDepth(std::string_view text, size_t limit = MAX_JSON_NESTING);

// Whether `text` nests no deeper than MAX_JSON_NESTING.
inline bool JsonNestingWithinLimit(std::string_view text)
{
    return JsonNestingDepth(text) <= MAX_JSON_NESTING;
}
} // namespace VelorNativeSdk
