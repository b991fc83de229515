#pragma once

#include <vector>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FsEntry.h"

namespace FsEntryUtils
{

// Removes, in place and keeping the order of the others, every entry whose file id is `id` (the audit
// layer hides the audit directory from listings this way).
void FilterOutEntries(std::vector<FsEntry>& entries, const FileId& id);

} // namespace FsEntryUtils
