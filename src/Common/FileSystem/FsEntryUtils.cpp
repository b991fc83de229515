#include "Common/FileSystem/FsEntryUtils.h"

#include <algorithm>

namespace FsEntryUtils
{

void FilterOutEntries(std::vector<FsEntry>& entries, const FileId& id)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const FsEntry& e) { return e.id == id; }),
                  entries.end());
}

} // namespace FsEntryUtils
