#pragma once
// The bare message of what `f` throws (the inner text of a wrapped exception), or "<nothing thrown>".

#include <exception>
#include <string>

#include "Common/Exception/Exception.h"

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
    return "<nothing thrown>";
}
