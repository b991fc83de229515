#include "KeyRangeLocking/KeyRangeLockingMessages.h"

#include <algorithm>
#include <limits>

namespace KeyRangeLocking
{
namespace
{
void FillOwner(const LockOwner& owner, ::LockOwner* wire)
{
    wire->set_nodeid(owner.nodeId.value);
    wire->set_lockid(owner.lockId);
}
} // namespace

void FillLockRequest(const LockParams& params, KeyRangeLockingRequestMsg* request)
{
    request->set_requesttype(KeyRangeLockingRequestMsg::LOCK);
    auto* lock = request->mutable_lockmsg();
    lock->mutable_ranges()->Reserve(static_cast<int>(params.ranges.size()));
    for (const auto& range : params.ranges)
    {
        auto* wire = lock->add_ranges();
        FillOwner(range.owner, wire->mutable_lockowner());
        wire->set_locktype(static_cast<LockRange::LockType>(static_cast<int>(range.type) + 1));
        wire->set_startkey(range.range.begin.Data(), range.range.begin.Size());
        wire->set_endkey(range.range.end.Data(), range.range.end.Size());
        wire->set_retentiontime(static_cast<uint64_t>(range.retentionTime.count()));
    }
}

void FillUnlockRangesRequest(const std::vector<UnlockRangeParams>& ranges, KeyRangeLockingRequestMsg* request)
{
    request->set_requesttype(KeyRangeLockingRequestMsg::UNLOCK);
    auto* unlock = request->mutable_unlockmsg();
    for (const auto& range : ranges)
    {
        auto* wire = unlock->add_ranges();
        FillOwner(range.owner, wire->mutable_lockowner());
        wire->set_startkey(range.range.begin.Data(), range.range.begin.Size());
        wire->set_endkey(range.range.end.Data(), range.range.end.Size());
    }
}

void FillUnlockOwnerRequest(const LockOwner& owner, KeyRangeLockingRequestMsg* request)
{
    request->set_requesttype(KeyRangeLockingRequestMsg::UNLOCK);
    FillOwner(owner, request->mutable_unlockmsg()->mutable_lockowner());
}

void FillUnlockNodeRequest(NodeId nodeId, KeyRangeLockingRequestMsg* request)
{
    request->set_requesttype(KeyRangeLockingRequestMsg::UNLOCK);
    request->mutable_unlockmsg()->set_nodeid(nodeId.value);
}

void FillRenewRequest(NodeId nodeId, KeyRangeLockingRequestMsg* request)
{
    request->set_requesttype(KeyRangeLockingRequestMsg::RENEW_LOCK);
    request->mutable_renewlockmsg()->set_nodeid(nodeId.value);
}

void FillListRequest(KeyRangeLockingRequestMsg* request)
{
    request->set_requesttype(KeyRangeLockingRequestMsg::LIST_LOCKED_RANGES);
}

bool ReadLockAnswer(const KeyRangeLockingResponseMsg& response)
{
    return response.has_lockresponse() && response.lockresponse().granted();
}

std::vector<LockRangeParams> ReadListAnswer(const KeyRangeLockingResponseMsg& response)
{
    std::vector<LockRangeParams> result;
    if (!response.has_listresponse())
        return result;
    result.reserve(static_cast<size_t>(response.listresponse().ranges_size()));
    for (const auto& wire : response.listresponse().ranges())
    {
        // An absent owner reads as node 0, lock id 0; an absent type as NIL, which is Nil.
        LockRangeParams& range =
            result.emplace_back(LockOwner{NodeId(wire.lockowner().nodeid()), wire.lockowner().lockid()},
                                static_cast<LockType>(static_cast<int>(wire.locktype()) - 1),
                                ConstTuple(wire.startkey()), ConstTuple(wire.endkey()));
        // The retention the service lists, when it lists one (a listed lock is otherwise said to be kept for
        // the default 60 s, which would be wrong for every lock taken with another retention).
        if (wire.has_retentiontime())
            range.retentionTime = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
                std::min<uint64_t>(wire.retentiontime(), std::numeric_limits<std::chrono::seconds::rep>::max())));
    }
    return result;
}
} // namespace KeyRangeLocking
