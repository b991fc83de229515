#pragma once
// GetHostName: this machine's name, for records that say where they were written. Asks the system on
// each call; safe from any thread.

#include <string>

// The host name from the system call (buffer of 1024 bytes). On failure "unknown", or an empty text when
// the failure carries no error number. Never throws.
std::string GetHostName();
