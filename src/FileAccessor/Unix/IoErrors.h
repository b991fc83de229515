// The one mapping of system errors of local file operations to exceptions.
//
//   error 0        IoException "<message>"
//   ENOSPC (28)    NotEnoughDiskSpaceException "<message>: <strerror>."
//   any other      IoException "<message>: <strerror>."
#pragma once

#include <exception>
#include <string>

std::exception_ptr HandleIoError(const std::string& message, int errorNumber);
[[noreturn]] void RaiseIoError(const std::string& message, int errorNumber);
// With the calling thread's current errno.
[[noreturn]] void RaiseIoError(const std::string& message);
