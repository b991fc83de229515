#pragma once
// to_string: the text of any value with a stream-output operator, for messages and logs. The result is
// what operator<< writes to a default-formatted stream (the global locale, no width or precision).
// Safe from any thread for values the caller owns.

#include <sstream>
#include <string>

template <class T> std::string to_string(const T& value)
{
    std::ostringstream os;
    os << value;
    return std::move(os).str();
}
