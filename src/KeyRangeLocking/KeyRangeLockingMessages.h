#pragma once
// The records of the key-range locking service on its wire messages, as its proxy sends and reads them:
//
//   LockRange.lockOwner   both fields present (a lock id of 0 is written)
//   LockRange.lockType    the client's LockType value plus one; read back minus one (absent: Nil)
//   start/end keys        the encoded tuple bytes, unchanged
//   retentionTime         the request's retention in seconds; a listed range without one reads as 60 s
//
// A lock answer without lockResponse, or without granted, reads as not granted; a list answer without
// listResponse reads as an empty list; an absent owner reads as node 0, lock id 0.

#include <vector>

#include "KeyRangeLocking/KeyRangeLocking.pb.h"
#include "KeyRangeLocking/KeyRangeLockingBase.h"

namespace KeyRangeLocking
{
void FillLockRequest(const LockParams& params, KeyRangeLockingRequestMsg* request);
void FillUnlockRangesRequest(const std::vector<UnlockRangeParams>& ranges, KeyRangeLockingRequestMsg* request);
void FillUnlockOwnerRequest(const LockOwner& owner, KeyRangeLockingRequestMsg* request);
void FillUnlockNodeRequest(NodeId nodeId, KeyRangeLockingRequestMsg* request);
void FillRenewRequest(NodeId nodeId, KeyRangeLockingRequestMsg* request);
void FillListRequest(KeyRangeLockingRequestMsg* request);

bool ReadLockAnswer(const KeyRangeLockingResponseMsg& response);
std::vector<LockRangeParams> ReadListAnswer(const KeyRangeLockingResponseMsg& response);
} // namespace KeyRangeLocking
