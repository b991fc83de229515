#pragma once

#include <string>

// The host name from the system call (buffer of 1024 bytes). On failure "unknown", or an empty text when
// the failure carries no error number. Never throws.
std::string GetHostName();
