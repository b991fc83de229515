#pragma once
// The text of "node.cfg" (see Node.h for its form), read and written without touching the file system.
//
// ParseNodeConfig accepts one JSON object whose members, when present, have their types: "nodeUuid" a
// canonical 36-character UUID string, "nodeIndex" a signed 64-bit integer, "versionMajor" and
// "versionMinor" unsigned integers, "hashedMachineId" a string; unknown members are ignored. Anything else
// (not JSON, not an object, a mistyped member, an unreadable UUID) throws MetadataCorruptedException
// "The node config file is invalid.".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Volmark/ExecutableVersion.h"

struct NodeConfigContent
{
    size_t memberCount = 0;
    std::optional<Uuid> nodeUuid;
    std::optional<int64_t> nodeIndex;
    uint64_t versionMajor = 0; // 0 when missing
    uint64_t versionMinor = 0;
    std::optional<std::string> hashedMachineId;
};

NodeConfigContent ParseNodeConfig(const std::string& text);

// The five members in their order, pretty-printed; an invalid index is written as -1.
std::string FormatNodeConfig(const Uuid& nodeUuid, NodeId nodeIndex, const ExecutableVersion::SemVer& version,
                             const std::string& hashedMachineId);
