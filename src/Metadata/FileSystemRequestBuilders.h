#pragma once
// The metadata cache's request builders of the namespace: missing ranges of a volmark turned into one
// call of a hub procedure (adaptive argument tuples):
//
//   ranges                                   procedure                 arguments
//   forward ranges of one directory          "GetDirRecursive"         (u32 S, dir, u32 maxNodes, u32 maxDirs)
//   forward ranges of several                "GetDirsRecursive"        (u32 S, (dirs...), maxNodes, maxDirs)
//   below V11: one backward or node range    "GetParentDir"            (u32 S, node, u8 V6-or-later)
//   V11 on: one backward range of one link   "GetParentDirByLinkId"    (u32 S, link, u8 1)
//   V11 on: one node metadata range          "GetParentDirsByINodeId"  (u32 S, node, u8 1)
//
// A builder that cannot serve the ranges declines (an empty request); a parent range over several
// entries is logged at error level. Builders are immutable and hold the codec shared.

#include <functional>
#include <memory>
#include <vector>

#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/TupleRange.h"
#include "MetaStore/MetaStoreCache/FetchRequest.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

struct FileSystemRequestLimits
{
    uint32_t maxDirs = 100;
    uint32_t maxNodes = 1000;
};

using FileSystemRequestBuilder =
    std::function<FetchRequest<TupleRange>(const std::vector<TupleRange>& ranges, uint32_t snapshotId)>;

class FileSystemRequestBuilders
{
public:
    static std::vector<FileSystemRequestBuilder> GetRequestBuilders(VolmarkVersion version,
                                                                    const std::shared_ptr<const NodeKvHelper>& nodeKv,
                                                                    const FileSystemRequestLimits& limits);
    static FileSystemRequestBuilder GetDirsRequestBuilder(const std::shared_ptr<const NodeKvHelper>& nodeKv,
                                                          const FileSystemRequestLimits& limits);
    static FileSystemRequestBuilder GetParentRequestBuilder(VolmarkVersion version,
                                                            const std::shared_ptr<const NodeKvHelper>& nodeKv);
    static FileSystemRequestBuilder
    GetParentDirByLinkIdRequestBuilder(VolmarkVersion version, const std::shared_ptr<const NodeKvHelper>& nodeKv);
    static FileSystemRequestBuilder
    GetParentDirsByINodeIdRequestBuilder(VolmarkVersion version, const std::shared_ptr<const NodeKvHelper>& nodeKv);
};
