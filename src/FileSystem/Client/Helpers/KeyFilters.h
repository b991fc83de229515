#pragma once
// The key predicates the file system actor registers with its metadata store:
//
//   eviction filter   a range whose begin or end key is a meta key of the format (element 2 an unsigned
//                     8-bit kind in 10..25 from V11 on, 10..20 before), or whose begin key is a forward path
//                     entry key (element 0 = 2, element 2 = 40): the actor then drops what it derived
//   conflict filter   a forward path entry key: the actor resolves conflicts of directory entries
//
// Keys of fewer than three elements (an empty begin key, say) are neither: both predicates answer false
// for them and never throw. Each predicate shares the record codec it was made with, so it stays valid for
// as long as the store keeps it; it reads nothing else and may run on any thread.

#include <functional>
#include <memory>

#include "Common/Tuple/ConstTuple.h"
#include "KeyStore/Common/TupleRange.h"

class NodeKvHelper;

namespace FileSystemHelpers
{
using EvictionFilter = std::function<bool(const TupleRange&)>;
using ConflictFilter = std::function<bool(const ConstTuple&)>;

EvictionFilter MakeEvictionFilter(std::shared_ptr<const NodeKvHelper> nodeKv);
ConflictFilter MakeConflictResolutionFilter(std::shared_ptr<const NodeKvHelper> nodeKv);
} // namespace FileSystemHelpers
