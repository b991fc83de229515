#pragma once
// PrelockListGen: the files to lock in advance together with a file that is opened with a lock. A
// generator is given the locking actor and the opened file and answers the list; which generator an open
// uses (none, the file's lockable siblings, ids of files yet to be created, or both) is the opener's
// choice.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/FileId/FileId.h"

class ActorRefBase;

namespace PrelockListGen
{
using FilePrelockList = std::vector<FileId>;
using Func = std::function<FilePrelockList(const std::shared_ptr<ActorRefBase>& locking, const FileId& file)>;

// How many future file ids the generators that reserve them ask for.
constexpr uint64_t FUTURE_IDS_GEN_COUNT = 100;
} // namespace PrelockListGen
