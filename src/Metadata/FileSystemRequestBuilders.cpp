#include "Metadata/FileSystemRequestBuilders.h"

#include "Common/Logger/Logger.h"
#include "Metadata/FileSystemStoredProcs.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"

namespace
{
const Logger& DefaultLogger()
{
    static const Logger logger("");
    return logger;
}

uint8_t V6Flag(VolmarkVersion version)
{
    return version >= VolmarkV6 ? 1 : 0;
}

// Element 1 of a range bound: the directory of a forward range, the link of a backward one. Bounds end
// in markers where whole keys hold the name HMAC, so the codecs' whole-key parsers do not apply.
LinkId DirOf(const ConstTuple& start)
{
    return LinkId::FromTupleElement(start.Get(1));
}

FetchRequest<TupleRange> Call(const char* name, Tuple&& arguments)
{
    return FetchProcedureCall{name, std::move(arguments)};
}
} // namespace

std::vector<FileSystemRequestBuilder>
FileSystemRequestBuilders::GetRequestBuilders(VolmarkVersion version, const std::shared_ptr<const NodeKvHelper>& nodeKv,
                                              const FileSystemRequestLimits& limits)
{
    if (version < VolmarkV11)
        return {GetDirsRequestBuilder(nodeKv, limits), GetParentRequestBuilder(version, nodeKv)};
    return {GetDirsRequestBuilder(nodeKv, limits), GetParentDirByLinkIdRequestBuilder(version, nodeKv),
            GetParentDirsByINodeIdRequestBuilder(version, nodeKv)};
}

FileSystemRequestBuilder
FileSystemRequestBuilders::GetDirsRequestBuilder(const std::shared_ptr<const NodeKvHelper>& nodeKv,
                                                 const FileSystemRequestLimits& limits)
{
    return [nodeKv, limits](const std::vector<TupleRange>& ranges, uint32_t snapshot) -> FetchRequest<TupleRange>
    {
        std::vector<FileId> dirs;
        for (const TupleRange& range : ranges)
        {
            if (!NodeKvHelper::FwdBase::CheckKey(range.Begin()))
                return {};
            dirs.push_back(DirOf(range.Begin()).ToFileId());
        }
        if (dirs.empty())
            return {};
        if (dirs.size() == 1)
            return Call(GetDirRecursiveProcName,
                        Tuple::Make<Tuple::Adaptive>(snapshot, dirs.front(), limits.maxNodes, limits.maxDirs));
        Tuple list;
        for (const FileId& dir : dirs)
            list.PutAdaptive(dir);
        return Call(GetDirsRecursiveProcName,
                    Tuple::Make<Tuple::Adaptive>(snapshot, list, limits.maxNodes, limits.maxDirs));
    };
}

FileSystemRequestBuilder
FileSystemRequestBuilders::GetParentRequestBuilder(VolmarkVersion version,
                                                   const std::shared_ptr<const NodeKvHelper>& nodeKv)
{
    return [nodeKv, version](const std::vector<TupleRange>& ranges, uint32_t snapshot) -> FetchRequest<TupleRange>
    {
        if (ranges.size() != 1)
            return {};
        const TupleRange& range = ranges.front();
        if (!NodeKvHelper::BwdBase::CheckKey(range.Begin()) && !nodeKv->Range().IsInMetaKeyRange(range))
            return {};
        const FileId begin = NodeKvHelper::ParseINodeId(range.Begin());
        if (begin != NodeKvHelper::ParseINodeId(range.End()))
        {
            LOG_ERROR(DefaultLogger(), "GetParentDir stored procedure does not support ranges for multiple FS entries");
            return {};
        }
        return Call(V10::GetParentDirStoredProcName, Tuple::Make<Tuple::Adaptive>(snapshot, begin, V6Flag(version)));
    };
}

FileSystemRequestBuilder
FileSystemRequestBuilders::GetParentDirByLinkIdRequestBuilder(VolmarkVersion version,
                                                              const std::shared_ptr<const NodeKvHelper>& nodeKv)
{
    return [nodeKv, version](const std::vector<TupleRange>& ranges, uint32_t snapshot) -> FetchRequest<TupleRange>
    {
        if (ranges.size() != 1 || !NodeKvHelper::BwdBase::CheckKey(ranges.front().Begin()))
            return {};
        const LinkId begin = DirOf(ranges.front().Begin());
        if (begin != DirOf(ranges.front().End()))
        {
            LOG_ERROR(DefaultLogger(),
                      "GetParentDirByLinkId stored procedure does not support ranges for multiple FS entries");
            return {};
        }
        return Call(GetParentDirByLinkIdStoredProcName, Tuple::Make<Tuple::Adaptive>(snapshot, begin, V6Flag(version)));
    };
}

FileSystemRequestBuilder
FileSystemRequestBuilders::GetParentDirsByINodeIdRequestBuilder(VolmarkVersion version,
                                                                const std::shared_ptr<const NodeKvHelper>& nodeKv)
{
    return [nodeKv, version](const std::vector<TupleRange>& ranges, uint32_t snapshot) -> FetchRequest<TupleRange>
    {
        if (ranges.size() != 1 || !nodeKv->Range().IsInMetaKeyRange(ranges.front()))
            return {};
        const FileId begin = NodeKvHelper::ParseINodeId(ranges.front().Begin());
        if (begin != NodeKvHelper::ParseINodeId(ranges.front().End()))
        {
            LOG_ERROR(DefaultLogger(),
                      "GetParentDirsByINodeId stored procedure does not support ranges for multiple FS entries");
            return {};
        }
        return Call(GetParentDirsByINodeIdStoredProcName,
                    Tuple::Make<Tuple::Adaptive>(snapshot, begin, V6Flag(version)));
    };
}
