#pragma once
// Lookup in a list of snapshot descriptions kept sorted by ascending snapshot id (the first field of a
// description, read through `id`): binary search, then a scan that keeps the lookup right when the list
// is not sorted. Returns the end position when no element has the id.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace SnapshotUtils
{
template <class Info> typename std::vector<Info>::iterator FindSnapshot(uint32_t id, std::vector<Info>* snapshots)
{
    if (snapshots->empty())
        return snapshots->end();
    auto it = std::lower_bound(snapshots->begin(), snapshots->end(), id,
                               [](const Info& info, uint32_t value) { return static_cast<uint32_t>(info.id) < value; });
    if (it != snapshots->end() && static_cast<uint32_t>(it->id) == id)
        return it;
    return std::find_if(snapshots->begin(), snapshots->end(),
                        [id](const Info& info) { return static_cast<uint32_t>(info.id) == id; });
}
} // namespace SnapshotUtils
