// The running operating system's version text, and the rules read from it.
//
// The version text is "<major>.<minor>" or "<major>.<minor>.<patch>", or
// "unknown" when it cannot be found. On Linux it is the kernel release
// (uname), cut to its leading numeric part ("6.1.0-18-amd64" gives "6.1.0").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace OsVersion
{

constexpr const char* UNKNOWN = "unknown";

// Cuts a kernel release to the version form: the leading run of digits and
// dots, at most three numbers. Returns the raw text trimmed when it has no
// numeric start, so that the caller's pattern check refuses it.
std::string CutRelease(const std::string& release);

// Trims `output` and accepts it when it matches ^\d+\.\d+(\.\d+)?$ as a whole;
// otherwise logs "Failed to parse macOS version: <output>" and gives "unknown".
std::string ParseVersion(const std::string& output);

// True when the major number of `version` is below `major`. An unreadable
// version logs at debug level and counts as older (true).
bool IsVersionBefore(const std::string& version, unsigned major);

// Largest extended attribute for a version: empty (no limit) from 15,
// 4 MiB for 14, 512 KiB below 14 or when the version cannot be read.
std::optional<uint32_t> MaxAttrSizeFor(const std::string& version);

} // namespace OsVersion
