#pragma once
// NodeInfo: this machine as a node of a volmark. The node id comes first; callers that need only the
// id read that field.

#include <string>

#include "Common/BasicTypes/Version.h"

struct NodeInfo
{
    NodeId nodeId;
    std::string name;
};
