// libFuzzer target for the readers of the node's state files, "node.cfg" and "epoch.cfg": any input is
// either read or refused with the corrupted-metadata error, never anything else; what is read and written
// again reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Common/Exception/StartupExceptions.h"
#include "Node/EpochFile.h"
#include "Node/NodeConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        const NodeConfigContent content = ParseNodeConfig(text);
        if (content.nodeUuid && content.nodeIndex && content.hashedMachineId && content.versionMajor < 256 &&
            content.versionMinor < 256 && *content.nodeIndex > 0 && *content.nodeIndex < 0xFFFFFFFFll)
        {
            const ExecutableVersion::SemVer version(static_cast<uint8_t>(content.versionMajor),
                                                    static_cast<uint8_t>(content.versionMinor), 0);
            const NodeConfigContent again =
                ParseNodeConfig(FormatNodeConfig(*content.nodeUuid, NodeId(static_cast<uint32_t>(*content.nodeIndex)),
                                                 version, *content.hashedMachineId));
            if (again.nodeUuid != content.nodeUuid || again.nodeIndex != content.nodeIndex ||
                again.hashedMachineId != content.hashedMachineId || again.versionMajor != content.versionMajor)
                std::abort();
        }
    }
    catch (const MetadataCorruptedException&)
    {
    }
    try
    {
        const auto [epoch, acknowledged] = ParseEpochFile(text);
        if (ParseEpochFile(FormatEpochFile(epoch, acknowledged) + "   ") != std::make_pair(epoch, acknowledged))
            std::abort();
    }
    catch (const MetadataCorruptedException&)
    {
    }
    return 0;
}
