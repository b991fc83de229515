#pragma once
// The audit directory of a volmark: ".velor_audit" directly below the volmark root, with the reserved id
// FsConstants::GetAuditDirId. The tests by path work on the lexical normal form: "." and ".." resolved,
// repeated separators merged, a trailing "/." and every leading and trailing separator removed; components
// compare whole and without regard to (ASCII) letter case. A path whose normal form still climbs above
// the root ("../x") lies nowhere below it, so it is neither the directory nor inside it.
//
//   IsAuditDir            ".velor_audit", "/.VELOR_AUDIT/", "x/../.velor_audit"       not ".velor_audit/a"
//   IsInsideAuditDir      the directory itself and everything below it              not ".velor_audit2",
//   "d/.velor_audit"
//
// Pure functions; any thread.

#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FsEntry.h"

constexpr const char* AUDIT_DIR_NAME = ".velor_audit";

bool IsAuditDir(const boost::filesystem::path& path);
bool IsInsideAuditDir(const boost::filesystem::path& path);
bool IsAuditDirById(const FileId& id);

// Removes the audit directory's entry (by its reserved id) from a listing, in place, keeping the order of
// the other entries.
void FilterOutAuditEntries(std::vector<FsEntry>* entries);
