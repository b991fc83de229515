#pragma once
// SafeMemcpy: memcpy for buffers that may be empty. memcpy with a null pointer is undefined even for a
// length of 0; empty buffers (an empty vector's data()) legitimately give null, so callers copy through
// this. The ranges must not overlap.

#include <cstddef>

// Copies `length` bytes. A length of 0 copies nothing, whatever the pointers. A null pointer with a
// non-zero length throws AssertionFailedException "SafeMemcpy: Null pointer provided".
void SafeMemcpy(void* destination, const void* source, size_t length);
