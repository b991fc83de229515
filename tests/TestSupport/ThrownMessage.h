#pragma once
// The bare message of what `f` throws (the inner text of a wrapped exception), or NOTHING_THROWN.

#include <exception>
#include <string>

#include "Common/Exception/Exception.h"

inline constexpr const char* NOTHING_THROWN = "<nothing thrown>";

template <class F> std::string ThrownMessage(F&& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return GetExceptionInnerWhat(e);
    }
    return NOTHING_THROWN;
}
