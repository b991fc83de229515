// Proxy answers from the standard environment variables, in the form of a proxy auto-configuration
// answer ("PROXY <proxy>" or "DIRECT").
//
//   target scheme http      http_proxy, then HTTP_PROXY
//   any other scheme        https_proxy, then HTTPS_PROXY
//   exclusions              no_proxy, then NO_PROXY: comma-separated; "*" excludes every target;
//                           "name" or ".name" excludes the name and its sub-domains; "name:port" only
//                           that port. Names compare without regard to case.
// The first variable that is set and not empty wins.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ProxyEnvironment
{

using Reader = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the process environment.
std::optional<std::string> ReadProcessEnvironment(const std::string& name);

// The answer for a target URL (with scheme).
std::string Answer(const std::string& targetUrl, const Reader& reader = ReadProcessEnvironment);

// Whether the host and port of a target are excluded by a no-proxy list.
bool IsExcluded(const std::string& host, uint16_t port, const std::string& noProxy);

} // namespace ProxyEnvironment
