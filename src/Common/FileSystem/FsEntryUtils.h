#pragma once
// FsEntryUtils: free functions over lists of directory entries. Stateless; safe from any thread on
// lists no other thread touches.

#include <vector>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FsEntry.h"

namespace FsEntryUtils
{

// Removes, in place and keeping the order of the others, every entry whose file id is `id` (the audit
// layer hides the audit directory from listings this way).
void FilterOutEntries(std::vector<FsEntry>& entries, const FileId& id);

} // namespace FsEntryUtils
