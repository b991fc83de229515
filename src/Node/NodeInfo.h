#pragma once
// NodeInfo: the description of one node of a volmark (this machine, or a server node the discovery
// service names). A nil nodeUuid means that no node is described. Two records are equal when all seven
// fields are equal, the lists element by element.

#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "Common/BasicTypes/Version.h"
#include "Common/Volmark/ExecutableVersion.h"

struct NodeInfo
{
    boost::uuids::uuid nodeUuid{};
    NodeId nodeIndex{};
    std::string hostName;
    std::string hashedMachineId; // MD5 of the machine id, "XX-XX-..."; only the local node fills it
    std::vector<std::string> dataEndpoints;
    std::vector<std::string> restEndpoints;
    ExecutableVersion::SemVer version{};

    bool operator==(const NodeInfo& other) const
    {
        return nodeUuid == other.nodeUuid && nodeIndex.value == other.nodeIndex.value && hostName == other.hostName &&
               hashedMachineId == other.hashedMachineId && dataEndpoints == other.dataEndpoints &&
               restEndpoints == other.restEndpoints && version == other.version;
    }
    bool operator!=(const NodeInfo& other) const { return !(*this == other); }
};
