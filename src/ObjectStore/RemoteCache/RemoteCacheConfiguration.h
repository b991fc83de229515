#pragma once
// RemoteCacheConfiguration: where the remote cache proxy is reached. Built from the location (a URL); it
// holds the location and whether it begins with "https://". Stores compare two values field by field.
// The remote cache publishes an optional one: present while a location is configured and the cache is
// on, absent otherwise.

#include <string>

struct RemoteCacheConfiguration
{
    std::string url;
    bool https = false;

    RemoteCacheConfiguration() = default;
    explicit RemoteCacheConfiguration(std::string location)
        : url(std::move(location)), https(url.rfind("https://", 0) == 0)
    {
    }

    bool operator==(const RemoteCacheConfiguration&) const = default;
};
