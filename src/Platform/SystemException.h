// An answer of the operating system or of a peer that cannot be used.
#pragma once

#include <stdexcept>
#include <string>

class SystemException : public std::runtime_error
{
public:
    explicit SystemException(const std::string& message) : std::runtime_error(message) {}
    // "System error <number>".
    explicit SystemException(int errorNumber) : std::runtime_error("System error " + std::to_string(errorNumber)) {}
};
