#include "KeyRangeLockingService.h"

#include <algorithm>

#include "KeyRangeLocking/KeyRangeLocking.pb.h"

namespace TestHub
{
namespace
{
// The classic six-mode table, by wire value (1 NIL, 2 CONCURRENT_READ, 3 CONCURRENT_WRITE, 4 PROTECTED_READ,
// 5 PROTECTED_WRITE, 6 EXCLUSIVE): whether a lock in the row's mode may coexist with one in the column's.
constexpr bool COMPATIBLE[6][6] = {{true, true, true, true, true, true},       // NIL
                                   {true, true, true, true, true, false},      // CONCURRENT_READ
                                   {true, true, true, false, false, false},    // CONCURRENT_WRITE
                                   {true, true, false, true, false, false},    // PROTECTED_READ
                                   {true, true, false, false, false, false},   // PROTECTED_WRITE
                                   {true, false, false, false, false, false}}; // EXCLUSIVE

bool Compatible(int a, int b)
{
    return COMPATIBLE[std::clamp(a, 1, 6) - 1][std::clamp(b, 1, 6) - 1];
}

bool Overlap(const std::string& s1, const std::string& e1, const std::string& s2, const std::string& e2)
{
    return s1 <= e2 && s2 <= e1;
}

// A retention as a duration, capped at a year so that the expiry never overflows.
std::chrono::seconds Retention(uint64_t seconds)
{
    return std::chrono::seconds(static_cast<int64_t>(std::min<uint64_t>(seconds, 365ull * 24 * 3600)));
}

bool SameOwner(const HeldLock& held, const ::LockOwner& owner)
{
    return held.nodeId == owner.nodeid() && held.lockId == owner.lockid();
}
} // namespace

KeyRangeLockingService::KeyRangeLockingService(const ServiceParams& params)
    : ServiceBase(params, Throttler::UNLIMITED_REQUESTS)
{
}

std::chrono::steady_clock::time_point KeyRangeLockingService::Now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void KeyRangeLockingService::DropExpired()
{
    const auto now = Now();
    m_locks.erase(
        std::remove_if(m_locks.begin(), m_locks.end(), [&](const HeldLock& held) { return held.expiry <= now; }),
        m_locks.end());
}

std::vector<HeldLock> KeyRangeLockingService::GetHeldLocks()
{
    DropExpired();
    return m_locks;
}

void KeyRangeLockingService::ProcessRequest(std::unique_ptr<RequestMessage> request)
{
    const ServiceBaseProto::RequestMsg& proto = request->Proto();
    LockingRequest seen;
    if (proto.HasExtension(KeyRangeLockingRequestMsg::keyRangeLockingRequest))
    {
        const KeyRangeLockingRequestMsg& payload =
            proto.GetExtension(KeyRangeLockingRequestMsg::keyRangeLockingRequest);
        seen.requestType = payload.requesttype();
        seen.payload = payload.SerializePartialAsString();
    }
    seen.at = Now();
    seen.sessionToken = proto.sessiontoken();
    seen.timeoutMs = proto.timeoutms();
    m_requests.push_back(std::move(seen));

    LockingScript script;
    if (!m_scripts.empty())
    {
        script = std::move(m_scripts.front());
        m_scripts.pop_front();
    }
    if (script.withhold)
    {
        m_withheld.push_back(Withheld{std::move(request), std::move(script)});
        return;
    }
    Serve(*request, script);
}

int KeyRangeLockingService::ReleaseWithheld()
{
    std::vector<Withheld> withheld = std::move(m_withheld);
    m_withheld.clear();
    for (Withheld& entry : withheld)
        Serve(*entry.request, entry.script);
    return static_cast<int>(withheld.size());
}

void KeyRangeLockingService::Serve(const RequestMessage& request, const LockingScript& script)
{
    auto response = std::make_unique<ResponseMessage>();
    ServiceBaseProto::ResponseMsg& out = response->Proto();
    out.set_requestid(request.Proto().requestid());
    SetResponseVersion(request, out);
    if (script.version)
    {
        out.set_versionmajor(script.version->major);
        out.set_versionminor(script.version->minor);
        out.set_versionpatch(script.version->patch);
    }
    if (script.code != 1000)
    {
        out.mutable_error()->set_code(static_cast<ServiceBaseProto::ResponseError_ErrorCode>(script.code));
        out.mutable_error()->set_message(script.errorText);
    }
    else
    {
        out.mutable_error()->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
        DropExpired();
        const KeyRangeLockingRequestMsg& in =
            request.Proto().GetExtension(KeyRangeLockingRequestMsg::keyRangeLockingRequest);
        KeyRangeLockingResponseMsg answer;
        const auto now = Now();
        switch (in.requesttype())
        {
        case KeyRangeLockingRequestMsg::LOCK:
        {
            bool granted = true;
            for (const LockRange& wanted : in.lockmsg().ranges())
                for (const HeldLock& held : m_locks)
                    if (!SameOwner(held, wanted.lockowner()) &&
                        Overlap(held.startKey, held.endKey, wanted.startkey(), wanted.endkey()) &&
                        !Compatible(held.lockType, wanted.locktype()))
                        granted = false;
            if (granted)
                for (const LockRange& wanted : in.lockmsg().ranges())
                {
                    m_locks.erase(std::remove_if(m_locks.begin(), m_locks.end(),
                                                 [&](const HeldLock& held)
                                                 {
                                                     return SameOwner(held, wanted.lockowner()) &&
                                                            held.startKey == wanted.startkey() &&
                                                            held.endKey == wanted.endkey();
                                                 }),
                                  m_locks.end());
                    m_locks.push_back(HeldLock{wanted.lockowner().nodeid(), wanted.lockowner().lockid(),
                                               wanted.locktype(), wanted.startkey(), wanted.endkey(),
                                               wanted.retentiontime(), now + Retention(wanted.retentiontime())});
                }
            answer.mutable_lockresponse()->set_granted(granted);
            break;
        }
        case KeyRangeLockingRequestMsg::UNLOCK:
        {
            const UnlockMsg& unlock = in.unlockmsg();
            m_locks.erase(std::remove_if(m_locks.begin(), m_locks.end(),
                                         [&](const HeldLock& held)
                                         {
                                             if (unlock.has_nodeid())
                                                 return held.nodeId == unlock.nodeid();
                                             if (unlock.has_lockowner())
                                                 return SameOwner(held, unlock.lockowner());
                                             for (const UnlockRange& range : unlock.ranges())
                                                 if (SameOwner(held, range.lockowner()) &&
                                                     held.startKey == range.startkey() && held.endKey == range.endkey())
                                                     return true;
                                             return false;
                                         }),
                          m_locks.end());
            break;
        }
        case KeyRangeLockingRequestMsg::RENEW_LOCK:
            for (HeldLock& held : m_locks)
                if (held.nodeId == in.renewlockmsg().nodeid())
                    held.expiry = now + Retention(held.retentionSeconds);
            break;
        case KeyRangeLockingRequestMsg::LIST_LOCKED_RANGES:
        {
            ListResponseMsg* list = answer.mutable_listresponse();
            for (const HeldLock& held : m_locks)
            {
                LockRange* range = list->add_ranges();
                range->mutable_lockowner()->set_nodeid(held.nodeId);
                range->mutable_lockowner()->set_lockid(held.lockId);
                range->set_locktype(static_cast<LockRange::LockType>(held.lockType));
                range->set_startkey(held.startKey);
                range->set_endkey(held.endKey);
                range->set_retentiontime(held.retentionSeconds);
            }
            break;
        }
        }
        if (!script.omitPayload)
            *out.MutableExtension(KeyRangeLockingResponseMsg::keyRangeLockingResponse) = std::move(answer);
    }
    if (std::shared_ptr<ActorRefBase> sender = request.GetSender())
        sender->Tell(std::move(response), GetHost());
}
} // namespace TestHub
