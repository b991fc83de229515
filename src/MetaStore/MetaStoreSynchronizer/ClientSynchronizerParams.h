#pragma once
// The client synchronizer's parameters: whether a stale-metadata synchronisation was requested for this
// start, and the handlers of a stale-metadata error and of an unresolvable conflict (both do nothing by
// default). Copied into the stage.

#include <functional>
#include <string>

struct ClientSynchronizerParams
{
    bool staleSyncRequested = false;
    std::function<void(const std::string&)> onStaleMetadataError = [](const std::string&) {};
    std::function<void(const std::string&)> onUnresolvableConflict = [](const std::string&) {};
};
