#pragma once
// The host of callable actors: a resumable host that also cancels running calls.
//
// Cancel (a CancelMessage, in STARTING or RUNNING; dropped otherwise) runs as a job of its own: it reads
// the cancel context stored in the message's future (none: the call has not started or has ended, and
// nothing happens), sets `cancelled`, and runs the call's cancel handler once, under ExecuteGuarded.
// A cancellation never answers the query by itself.

#include "Actors/ResumableActorHost.h"

class CallableActorHostBase
{
public:
    virtual ~CallableActorHostBase() = default;
    virtual void Cancel(std::unique_ptr<Message> message) = 0;
};

class CallableActorHost : public ResumableActorHost, public CallableActorHostBase
{
public:
    using ResumableActorHost::ResumableActorHost;

    CallableActorHostBase* AsCallableActorHostBase() override { return this; }
    void Cancel(std::unique_ptr<Message> message) override;

private:
    static void HandleCancel(ResumableActorHost* host, std::unique_ptr<Message>& message);
    void PerformCancel(Message* message);
};
