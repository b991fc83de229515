#pragma once
// The stored procedures a file system actor registers with the volmark's metadata store, read-only and in
// this order:
//
//   "GetEntryInfo"  GetEntryInfoProc(nodeKv)         the first entry record of the call's range (and its
//                                                    attribute records when asked)
//   "ReadDir"       ReadDirProc(version, nodeKv)     a directory's entries with their metadata, in one pass
//   "RefreshDir"    the nested "GetDirRecursive"     registered by the live file system actor only
//
// Each callable shares the record codec, so it stays valid for as long as the store keeps it, after the
// actor that registered it is gone. The live actor registers all three for the live tree; the
// snapshot-mode front registers the first two; an actor that serves one snapshot registers none.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Volmark/VolmarkVersion.h"
#include "MetaStore/MetaStore/MetaStoreProcContext.h"

class NodeKvHelper;

MetaStoreProcDefinition GetEntryInfoProc(std::shared_ptr<const NodeKvHelper> nodeKv);
MetaStoreProcDefinition ReadDirProc(VolmarkVersion version, std::shared_ptr<const NodeKvHelper> nodeKv);

using NamedProcedure = std::pair<std::string, MetaStoreProcDefinition>;
// "GetEntryInfo", "ReadDir" and, when asked, "RefreshDir", in registration order.
std::vector<NamedProcedure>
FileSystemReadOnlyProcedures(VolmarkVersion version, std::shared_ptr<const NodeKvHelper> nodeKv, bool withRefreshDir);
