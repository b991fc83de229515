#include "KeyRangeLocking/KeyRangeLockingProxy.h"

#include "KeyRangeLocking/KeyRangeLockingDefinitions.h"
#include "KeyRangeLocking/KeyRangeLockingMessages.h"

namespace KeyRangeLocking
{
namespace
{
KeyRangeLockingRequestMsg* PayloadOf(RequestMessage& request)
{
    return request.Proto().MutableExtension(KeyRangeLockingRequestMsg::keyRangeLockingRequest);
}

const KeyRangeLockingResponseMsg& PayloadOf(const ResponseMessage& response)
{
    return response.Proto().GetExtension(KeyRangeLockingResponseMsg::keyRangeLockingResponse);
}
} // namespace

KeyRangeLockingProxy::KeyRangeLockingProxy(std::shared_ptr<ActorRefBase> remoteService,
                                           std::shared_ptr<ActorRefBase> heartbeatProvider,
                                           std::shared_ptr<ActorRefBase> sessionTokenProvider,
                                           std::shared_ptr<const LockWaitClock> clock)
    : ProxyBase(std::move(remoteService), std::move(heartbeatProvider), std::move(sessionTokenProvider),
                Throttler::ThrottlerParams{Throttler::UNLIMITED_REQUESTS, Throttler::UNLIMITED_RATE,
                                           Throttler::DEFAULT_CUSHION, 2},
                TIMEOUT_CHECK_PERIOD),
      m_clock(clock ? std::move(clock) : LockWaitClock::Default())
{
}

LockResult KeyRangeLockingProxy::Lock(const LockParams& params)
{
    if (!IsConnected())
        VELOR_THROW(TransportException("Transport failure."));
    if (params.waitTime.count() <= 0)
        return Attempt(params);
    // The steady clock (through the seam): a step of the wall clock must neither end the wait at once nor
    // stretch it.
    const LockWaitClock::TimePoint deadline = m_clock->Now() + params.waitTime;
    if (m_stopping)
        return LockResult{};
    for (;;)
    {
        const LockResult result = Attempt(params);
        if (result.granted || deadline < m_clock->Now() + LOCK_RETRY_PAUSE)
            return result;
        try
        {
            m_clock->Pause(*this, LOCK_RETRY_PAUSE);
        }
        catch (const ActorStoppedException&)
        {
            // The stop resumes a paused call into ActorStoppedException; the paused Lock ends not granted.
            if (m_stopping)
                return result;
            throw;
        }
        if (m_stopping)
            return result;
    }
}

LockResult KeyRangeLockingProxy::Attempt(const LockParams& params)
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    FillLockRequest(params, PayloadOf(*request));
    const Milliseconds timeout = params.timeout.count() > 0 ? Milliseconds(params.timeout) : DEFAULT_REQUEST_TIMEOUT;
    std::unique_ptr<ResponseMessage> response = SendAndAwait(std::move(request), timeout);
    return LockResult{ReadLockAnswer(PayloadOf(*response))};
}

template <class Fill> void KeyRangeLockingProxy::SendUnawaited(Fill fill)
{
    if (!IsConnected())
        return;
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    fill(PayloadOf(*request));
    // The future is dropped: the request stays pending until its answer, time-out, a heartbeat loss or the
    // stop, and its outcome reaches nobody.
    Send(std::move(request), DEFAULT_REQUEST_TIMEOUT);
}

void KeyRangeLockingProxy::UnlockAllLocksHeldByNode(NodeId nodeId)
{
    SendUnawaited([&](KeyRangeLockingRequestMsg* payload) { FillUnlockNodeRequest(nodeId, payload); });
}

void KeyRangeLockingProxy::UnlockAllLocksWithLockId(const LockOwner& owner)
{
    SendUnawaited([&](KeyRangeLockingRequestMsg* payload) { FillUnlockOwnerRequest(owner, payload); });
}

void KeyRangeLockingProxy::UnlockRange(const std::vector<UnlockRangeParams>& ranges)
{
    SendUnawaited([&](KeyRangeLockingRequestMsg* payload) { FillUnlockRangesRequest(ranges, payload); });
}

void KeyRangeLockingProxy::RenewLock(NodeId nodeId)
{
    SendUnawaited([&](KeyRangeLockingRequestMsg* payload) { FillRenewRequest(nodeId, payload); });
}

std::vector<LockRangeParams> KeyRangeLockingProxy::ListRangeLocks()
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    FillListRequest(PayloadOf(*request));
    std::unique_ptr<ResponseMessage> response = SendAndAwait(std::move(request), DEFAULT_REQUEST_TIMEOUT);
    return ReadListAnswer(PayloadOf(*response));
}

void KeyRangeLockingProxy::OnStop()
{
    // Set first: a Lock that resumes from its pause while the stop deregisters returns not granted.
    m_stopping = true;
    ProxyBase::OnStop();
}
} // namespace KeyRangeLocking
