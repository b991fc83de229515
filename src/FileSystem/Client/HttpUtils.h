#pragma once
// HttpUtils: checks of http(s) addresses given by callers.

#include <string>

namespace HttpUtils
{
// True when the text starts with "http://" or "https://", compared without regard to case.
bool IsValidHttpUrl(const std::string& url);
} // namespace HttpUtils
