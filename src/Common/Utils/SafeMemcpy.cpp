#include "Common/Utils/SafeMemcpy.h"

#include <cstring>

#include "Common/Exception/CommonExceptions.h"

void SafeMemcpy(void* destination, const void* source, size_t length)
{
    if (length == 0)
        return;
    if (destination == nullptr || source == nullptr)
        VELOR_THROW(AssertionFailedException("SafeMemcpy: Null pointer provided"));
    std::memcpy(destination, source, length);
}
