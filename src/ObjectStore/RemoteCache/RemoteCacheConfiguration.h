#pragma once
// RemoteCacheConfiguration: where the remote cache proxy is reached. Built from the location text as the
// "Location" setting holds it (a host or address, an optional port, an optional "http://" or "https://";
// validated when the setting was stored, not here). `isHttps` is true when the first eight characters
// are exactly "https://" (case-sensitive). Travels as std::optional: empty means no remote cache.

#include <string>

struct RemoteCacheConfiguration
{
    std::string location;
    bool isHttps = false;

    RemoteCacheConfiguration() = default;
    explicit RemoteCacheConfiguration(std::string text)
        : location(std::move(text)), isHttps(location.compare(0, 8, "https://") == 0)
    {
    }

    bool operator==(const RemoteCacheConfiguration&) const = default;
};
