#pragma once
// The hub time interfaces of the client time sync actor:
//
//   TimeSync            served by an observer: OnTimeSync with each hub time reading
//   TimeSyncActorBase   served by the time sync actor: observers register an event handler of HubTimeInfo
//                       (an ActorEventHandler of TimeSync::OnTimeSync, which reaches the observer by an
//                       asynchronous message) and deregister with a handler equal to the registered one
//
// Both are actor interfaces: callers send their operations as typed method calls.

#include <memory>

#include "Common/Time/HubTimeInfo.h"
#include "Common/Utils/Event.h"

using TimeSyncEventHandler = std::shared_ptr<EventHandlerBase<const HubTimeInfo&>>;

class TimeSync
{
public:
    virtual ~TimeSync() = default;
    virtual void OnTimeSync(const HubTimeInfo& info) = 0;
};

class TimeSyncActorBase
{
public:
    virtual ~TimeSyncActorBase() = default;
    virtual void RegisterTimeSyncObserver(TimeSyncEventHandler handler) = 0;
    virtual void DeregisterTimeSyncObserver(TimeSyncEventHandler handler) = 0;
};
