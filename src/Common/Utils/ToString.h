#pragma once

#include <sstream>
#include <string>

// Any value with a stream-output operator, as text.
template <class T> std::string to_string(const T& value)
{
    std::ostringstream os;
    os << value;
    return std::move(os).str();
}
