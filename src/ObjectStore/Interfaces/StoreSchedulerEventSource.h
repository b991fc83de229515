#pragma once
// StoreSchedulerEventSource: the scheduler's three events, for the components that follow the store's
// reachability (the file system actor) and its request limits (the data cache adapter, the prefetcher
// control).
//
//   connection change  true when the store is reachable, false when it is lost
//   GET / PUT limit    the current request limit of that direction (0 while the store is lost)
//
// A registration reports the current value to the new handler at once. Handlers run synchronously on the
// scheduler's thread; a handler of another actor forwards the value as a message (ActorEventHandler). A
// handler equal (EventHandlerBase::Equals) to a registered one is not added twice; deregistration removes
// the first equal one.

#include <memory>

#include "Actors/ActorFaceOf.h"
#include "Common/Utils/Event.h"

class StoreSchedulerEventSource
{
public:
    virtual ~StoreSchedulerEventSource() = default;
    virtual void RegisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>> handler) = 0;
    virtual void DeregisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>> handler) = 0;
    virtual void RegisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) = 0;
    virtual void DeregisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) = 0;
    virtual void RegisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) = 0;
    virtual void DeregisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) = 0;
};

template <class Face>
class ActorFaceOf<StoreSchedulerEventSource, Face> : public ActorFaceForwarder<StoreSchedulerEventSource, Face>
{
public:
    void RegisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>> handler) override
    {
        return this->Forward(&StoreSchedulerEventSource::RegisterForConnectionChange, std::move(handler));
    }
    void DeregisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>> handler) override
    {
        return this->Forward(&StoreSchedulerEventSource::DeregisterForConnectionChange, std::move(handler));
    }
    void RegisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override
    {
        return this->Forward(&StoreSchedulerEventSource::RegisterForGetLimitChange, std::move(handler));
    }
    void DeregisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override
    {
        return this->Forward(&StoreSchedulerEventSource::DeregisterForGetLimitChange, std::move(handler));
    }
    void RegisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override
    {
        return this->Forward(&StoreSchedulerEventSource::RegisterForPutLimitChange, std::move(handler));
    }
    void DeregisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override
    {
        return this->Forward(&StoreSchedulerEventSource::DeregisterForPutLimitChange, std::move(handler));
    }
};
