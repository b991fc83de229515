#pragma once
// The callables by which the file system actor turns the children of one directory into a list, and the
// orders it sorts lists in:
//
//   SortDirEntries            names as byte strings (unsigned bytes; a prefix first); nothing else counts
//   MakeEntryCollector        each child whose metadata fills (fillMetadata true), with its OS attributes,
//                             copied in visit order; a child whose filling throws InvalidKeyException is
//                             left out, any other exception leaves the visit
//   MakeNameCollector         each child's name, in visit order
//   MakePrefetchVisitor       each child of kind File, copied whole
//   FirstFileIds              the ids of the files in name order, at most `maxCount` (0: all)
//   MakeSiblingsVisitor       each child other than the file itself whose name alone the locking extensions
//                             call lockable (any kind), in visit order
//   SortLockingAuditEntries   entries without a path first, then by path element by element, each element
//                             compared as a byte string ("/a/b" before "/a-b", "/a" before "/a/b")
//
// The visitors keep pointers to their outputs and run synchronously inside one visit of the path manager.

#include <functional>
#include <string>
#include <vector>

#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/Locking/FileLockingAuditBase.h"

class LockingExtensionsManager;

namespace FileSystemHelpers
{
using ChildVisitor = std::function<void(FsEntry*)>;

void SortDirEntries(std::vector<FsEntry>* entries);
ChildVisitor MakeEntryCollector(std::vector<FsEntry>* out, std::function<bool(FsEntry*)> fillMetadata,
                                std::function<void(FsEntry*)> fillOsAttributes);
ChildVisitor MakeNameCollector(std::vector<std::string>* out);
ChildVisitor MakePrefetchVisitor(std::vector<FsEntry>* out);
std::vector<FileId> FirstFileIds(std::vector<FsEntry> files, unsigned int maxCount);
ChildVisitor MakeSiblingsVisitor(const FileId* file, const LockingExtensionsManager* extensions,
                                 std::vector<FileId>* out);

// Whether path a comes before path b: element-wise, each element a byte string.
bool PathElementsLess(const boost::filesystem::path& a, const boost::filesystem::path& b);
void SortLockingAuditEntries(std::vector<FileLockAuditEntry>* entries);
} // namespace FileSystemHelpers
