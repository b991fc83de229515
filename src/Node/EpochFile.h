#pragma once
// The text of "epoch.cfg" (see EpochManager.h), read and written without touching the file system.
//
// ParseEpochFile reads one JSON object: "clientEpoch" an unsigned 64-bit number (0 when missing),
// "acknowledged" set only by the JSON value true. Text that is not JSON, not an object, or whose
// "clientEpoch" is not such a number throws MetadataCorruptedException "Could not parse the epoch file.".
// Blanks after the object (the padding of a shorter save) are allowed.

#include <cstdint>
#include <string>
#include <utility>

std::pair<uint64_t, bool> ParseEpochFile(const std::string& text);
std::string FormatEpochFile(uint64_t epoch, bool acknowledged);
