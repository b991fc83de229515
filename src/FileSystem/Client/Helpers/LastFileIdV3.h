#pragma once
// The highest file id a node has allocated in a key stack V3 volmark, from the backward path records of
// the V3 layout. The file id generator of such a volmark continues after it.
//
// The last live key between the backward path keys of the file ids (node, 0) and (node, largest counter)
// is read through `getLastKey` (the versioned key store's GetLastKey); element 1 of the key it returns is
// the backward path key, whose file id is the answer. An empty range gives no file id. Exceptions of
// `getLastKey` and of parsing reach the caller.

#include <functional>
#include <optional>
#include <utility>

#include "Common/BasicTypes/Version.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/FileId/FileId.h"
#include "KeyStore/Common/TupleRange.h"

namespace FileSystemHelpers
{
using LastKeyReader = std::function<std::pair<MutableBuffer, MutableBuffer>(uint8_t space, const TupleRange& range)>;

std::optional<FileId> FindLastFileIdV3(NodeId node, const LastKeyReader& getLastKey);
} // namespace FileSystemHelpers
