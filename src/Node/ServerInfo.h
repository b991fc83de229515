#pragma once
// ServerInfo: the hub server a volmark's discovery found: the server node's description (its nodeUuid is
// the volmark id), the volmark's single-sign-on description and the server's versions.

#include <map>
#include <string>

#include "Common/Volmark/ExecutableVersion.h"
#include "Node/NodeInfo.h"

struct VolmarkInfo
{
    std::string ssoProvider; // empty when the volmark has no single sign-on
    std::map<std::string, std::string> ssoParams;

    bool operator==(const VolmarkInfo& other) const
    {
        return ssoProvider == other.ssoProvider && ssoParams == other.ssoParams;
    }
};

struct ServerInfo
{
    NodeInfo nodeInfo;
    VolmarkInfo volmarkInfo;
    VersionInfo versionInfo;
};
