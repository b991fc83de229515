#pragma once
// FileSystemStoredProcs: the namespace's stored procedures, run inside the client's metadata store next
// to the records they read, and the names of the hub procedures the namespace asks for.
//
//   "ReadDir"       args (LinkId directory, u32 snapshot, u32 node), key tuple: the cursor, MaxKeys: the page
//                   -> one data result over the directory's listing range (key space 64): one record per
//                      forward record that has metadata for the node (forward value, metadata, mode and
//                      owner, other visible attributes); a cursor (the next forward key) while more follow;
//                      nothing for an empty directory; MaxKeys 0 is refused
//   "GetEntryInfo"  args (begin key, end key, u32 snapshot, u8 with attributes)
//                   -> scalar (first forward value of [begin, end], both ends included) and, when asked,
//                      one data result with the entry's attribute records, read at the same snapshot;
//                      nothing at all for an empty range
//   "RefreshDir"    args (u32 snapshot, FileId directory)
//                   -> nothing; the directory is fetched afresh from the hub ("GetDirRecursive" with no node
//                      limit and one directory) and the answer applied to the local store
//
// The procedures catch nothing: errors fail the call at its caller.

#include <cstdint>

#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/KeyValue.h"
#include "MetaStore/MetaStore/MetaStoreProcContext.h"

class NodeKvHelper;

class FileSystemStoredProcs
{
public:
    static constexpr const char* ReadDirProcName = "ReadDir";
    static constexpr const char* GetEntryInfoProcName = "GetEntryInfo";
    static constexpr const char* RefreshDirProcName = "RefreshDir";

    static void GetEntryInfoProc(const NodeKvHelper* nodeKv, MetaStoreProcContext* context, const ProcParams& params);
    static void ReadDirStoredProc(VolmarkVersion version, const NodeKvHelper* nodeKv, MetaStoreProcContext* context,
                                  const ProcParams& params);
    static void RefreshDirStoredProc(MetaStoreProcContext* context, const ProcParams& params);
    // The listing record of the forward record under `fwd`; false when the entry has no metadata this node
    // may read.
    static bool AddFsEntryKeyValue(VolmarkVersion version, const NodeKvHelper* nodeKv, MetaStoreProcContext* context,
                                   TupleIterator* fwd, uint32_t snapshot, NodeId node, KeyValue* out);
};

static constexpr const char* GetDirRecursiveProcName = "GetDirRecursive";
static constexpr const char* GetDirsRecursiveProcName = "GetDirsRecursive";
static constexpr const char* GetParentDirByLinkIdStoredProcName = "GetParentDirByLinkId";
static constexpr const char* GetParentDirsByINodeIdStoredProcName = "GetParentDirsByINodeId";
static constexpr const char* GetDirProcName = "GetDir";
static constexpr const char* GetDirsProcName = "GetDirs";
static constexpr const char* GetDirPartialRecursiveProcName = "GetDirPartialRecursive";
static constexpr const char* DeleteLocalMetadataStoredProcName = "DeleteLocalMetadata";
static constexpr const char* GetParentChainStoredProcName = "GetParentChains";
static constexpr const char* GetFwdChainsStoredProcName = "GetFwdChains";
static constexpr const char* GetKeyStateProcName = "GetKeyState";
static constexpr const char* GetPrincipalSharesProcName = "GetPrincipalShares";
static constexpr const char* GetSharesWithParentChainProcName = "GetSharesWithParentChain";
static constexpr const char* GetPrincipalSharesWithParentChainProcName = "GetPrincipalSharesWithParentChain";
static constexpr const char* ListExternalFilesByDataStoreNameProcName = "ListExternalFilesByDataStoreName";

namespace V10
{
static constexpr const char* GetParentDirStoredProcName = "GetParentDir";
}
