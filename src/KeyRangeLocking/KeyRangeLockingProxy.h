#pragma once
// KeyRangeLockingProxy: the local actor ("KeyRangeLockingProxy") of the hub's key-range locking service
// ("KeyRangeLockingService"). Each operation of KeyRangeLockingBase is one request of the service's
// messages in envelope extension 106; everything else (request set-up, sending, time-outs, the version
// check, error responses, heartbeat and session token) is ProxyBase's.
//
//   operation                 not connected              request                     sending
//   Lock                      "Transport failure."       LOCK, one range per range   awaited, timeout (0: 30 s)
//   UnlockAllLocksHeldByNode  returns, sends nothing     UNLOCK, nodeId              sent, not awaited (30 s)
//   UnlockAllLocksWithLockId  returns, sends nothing     UNLOCK, lockOwner           sent, not awaited
//   UnlockRange               returns, sends nothing     UNLOCK, one range per range sent, not awaited
//   RenewLock                 returns, sends nothing     RENEW_LOCK, nodeId          sent, not awaited
//   ListRangeLocks            ProxyBase's refusal        LIST_LOCKED_RANGES          awaited, 30 s
//
// Lock while not granted (waitTime > 0): deadline = clock now + waitTime; attempt; granted -> done;
// deadline < now + 50 ms -> not granted; pause 50 ms; stopping -> not granted; attempt again. Only "not
// granted" is retried: an attempt's exception leaves Lock at once. The clock and the pause come from a
// LockWaitClock (the steady clock by default). A Lock that is paused when the proxy stops returns not
// granted; an attempt in flight fails with ActorStoppedException.
//
// The proxy keeps no lock state of its own: locks live at the service. The unawaited requests stay
// pending in ProxyBase until their answer, their time-out, a heartbeat loss or the stop, and their outcome
// then reaches nobody.

#include <memory>
#include <vector>

#include "KeyRangeLocking/KeyRangeLockingBase.h"
#include "KeyRangeLocking/LockWaitClock.h"
#include "Service/ProxyBase.h"

class ResponseMessage;
class KeyRangeLockingRequestMsg;

namespace KeyRangeLocking
{
class KeyRangeLockingProxy : public ProxyBase<KeyRangeLockingBase>
{
public:
    // The session actor is both heartbeat source and session-token provider (either may be null); the
    // throttler is unlimited and the time-out check runs every second.
    KeyRangeLockingProxy(std::shared_ptr<ActorRefBase> remoteService, std::shared_ptr<ActorRefBase> heartbeatProvider,
                         std::shared_ptr<ActorRefBase> sessionTokenProvider,
                         std::shared_ptr<const LockWaitClock> clock = LockWaitClock::Default());

    LockResult Lock(const LockParams& params) override;
    void UnlockAllLocksHeldByNode(NodeId nodeId) override;
    void UnlockAllLocksWithLockId(const LockOwner& owner) override;
    void UnlockRange(const std::vector<UnlockRangeParams>& ranges) override;
    std::vector<LockRangeParams> ListRangeLocks() override;
    void RenewLock(NodeId nodeId) override;

    void OnStop() override;

private:
    LockResult Attempt(const LockParams& params);
    // Sends a request without awaiting its answer; nothing while not connected.
    template <class Fill> void SendUnawaited(Fill fill);

    std::shared_ptr<const LockWaitClock> m_clock;
    bool m_stopping = false;
};
} // namespace KeyRangeLocking
