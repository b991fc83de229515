#pragma once
// The callables of the file system actor's namespace walks:
//
//   MakeFileIdSelector     each child of kind File appends its file id, in visit order (folder sync,
//                          folder refresh); every other kind is skipped, nothing below is walked
//   MakeStatisticsCounter  counts files, directories and symbolic links into the record; any other kind
//                          fails the walk with AssertionFailedException "Invalid FsEntry::Type"
//
// The statistics walk runs only for formats up to V3, which keep their counts that way; newer formats
// report 0 for the three counts.

#include <functional>
#include <vector>

#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/Client/FileSystem.h"

namespace FileSystemHelpers
{
std::function<void(FsEntry*)> MakeFileIdSelector(std::vector<FileId>* out);
std::function<void(FsEntry*)> MakeStatisticsCounter(FsStats* stats);
} // namespace FileSystemHelpers
