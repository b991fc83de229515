#pragma once
// The lock lists that go with a whole-file lock on open: the files the locking client locks in the same
// request. Each generator asks the file system actor (by its registered name) from the coroutine of the
// actor that runs it:
//
//   NoOp                   nothing
//   ListSiblings           the opened file's lockable siblings (FileSystemInternal::ListLockableSiblings)
//   GenerateFutureIds      the ids the next created files will get (FUTURE_IDS_GEN_COUNT of them)
//   SiblingsAndFutureIds   both lists, siblings first

#include "FileSystem/Locking/PrelockListGen.h"

namespace PrelockListGen
{
extern const Func NoOp;
extern const Func ListSiblings;
extern const Func GenerateFutureIds;
extern const Func SiblingsAndFutureIds;
} // namespace PrelockListGen
