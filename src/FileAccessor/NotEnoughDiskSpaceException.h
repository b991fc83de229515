// A local write or growth failed because the disk is full (ENOSPC). Kept apart
// from IoException so that callers can tell a full disk from other I/O errors.
#pragma once

#include <stdexcept>
#include <string>

class NotEnoughDiskSpaceException : public std::runtime_error
{
public:
    explicit NotEnoughDiskSpaceException(const std::string& message) : std::runtime_error(message) {}
};
