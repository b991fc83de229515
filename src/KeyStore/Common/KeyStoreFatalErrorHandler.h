#pragma once

#include <functional>
#include <string>

// Called with a text when an engine meets an error it cannot survive (a corrupted database).
using KeyStoreFatalErrorHandler = std::function<void(const std::string&)>;
