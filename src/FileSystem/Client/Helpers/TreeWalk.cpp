#include "FileSystem/Client/Helpers/TreeWalk.h"

#include "Common/Exception/CommonExceptions.h"

namespace FileSystemHelpers
{
std::function<void(FsEntry*)> MakeFileIdSelector(std::vector<FileId>* out)
{
    return [out](FsEntry* child)
    {
        if (child->type == FsEntry::File)
            out->push_back(child->id);
    };
}

std::function<void(FsEntry*)> MakeStatisticsCounter(FsStats* stats)
{
    return [stats](FsEntry* entry)
    {
        switch (entry->type)
        {
        case FsEntry::File:
            ++stats->totalFileCount;
            break;
        case FsEntry::Dir:
            ++stats->totalDirCount;
            break;
        case FsEntry::Link:
            ++stats->totalSymlinkCount;
            break;
        default:
            VELOR_THROW(AssertionFailedException("Invalid FsEntry::Type"), static_cast<int>(entry->type));
        }
    };
}
} // namespace FileSystemHelpers
