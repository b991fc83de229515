#pragma once
// The node identity of this machine. Only the record kept in the node identity file "node.cfg" is
// declared here so far: the key stores' consistency checks receive a copy of it.

#include <string>

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Volmark/ExecutableVersion.h"

class Node
{
public:
    // The identity as last read from "node.cfg"; all zero (and an empty hash) until a load fills it.
    struct PersistedNodeInfo
    {
        Uuid nodeUuid{};
        NodeId nodeIndex{};
        ExecutableVersion::SemVer version{};
        std::string hashedMachineId;
    };
};
