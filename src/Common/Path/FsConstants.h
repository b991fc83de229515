#pragma once
// Path constants of a volume and the reserved file ids.
//
// A reserved id is counter 0 on node NodeId::ReservedMax() - n - k, where n is the entry's reserved number
// and k is 1 from key stack V3 on (0 before):
//
//   entry            n   before V3   from V3
//   volume root      0   0xFFFF      0xFFFFFFFE
//   snapshot root    3   0xFFFC      0xFFFFFFFB
//   audit directory  5   0xFFFA      0xFFFFFFF9
//
// The forms without a KeyStackVersion use the process-wide key-stack version (always V3 here).

#include <cstdint>

#include <boost/filesystem/path.hpp>

#include "Common/BasicTypes/Version.h"
#include "Common/FileId/FileId.h"

namespace FsConstants
{

// The canonical form of the volume root.
extern const boost::filesystem::path ROOT_PATH;
constexpr const char* PATH_SEPARATOR = "/";
constexpr const char* ROOT_SHARE = "/";
constexpr const char* TRAILING_CURRENT_PATH = "/.";

Version MakeVersion(uint32_t reservedNumber);
Version MakeVersion(uint32_t reservedNumber, KeyStackVersion keyStack);

FileId GetRootId();
FileId GetRootId(KeyStackVersion keyStack);
FileId GetSnapshotRootId();
FileId GetSnapshotRootId(KeyStackVersion keyStack);
FileId GetAuditDirId();
FileId GetAuditDirId(KeyStackVersion keyStack);

} // namespace FsConstants
