#pragma once
// A throttled call whose time-out ran out while it waited ("Throttler timeout").

#include <stdexcept>
#include <string>

class RequestDroppedException : public std::runtime_error
{
public:
    explicit RequestDroppedException(const std::string& message = "Throttler timeout") : std::runtime_error(message) {}
};
