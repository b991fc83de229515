#pragma once

#include <cstddef>

// Copies `length` bytes. A length of 0 copies nothing, whatever the pointers. A null pointer with a
// non-zero length throws AssertionFailedException "SafeMemcpy: Null pointer provided".
void SafeMemcpy(void* destination, const void* source, size_t length);
