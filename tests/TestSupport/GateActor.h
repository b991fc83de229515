#pragma once
// An actor whose Wait suspends every call until Open (or fails them all with Fail): keeps calls in flight
// for tests of the actor runtime and of the areas above it.

#include <exception>

#include "Actors/CallableActor.h"
#include "Actors/NotificationEvent.h"
#include "Common/Exception/CommonExceptions.h"

class GateBase
{
public:
    virtual ~GateBase() = default;
    // Returns `value` once the gate is open.
    virtual int Wait(int value) = 0;
    virtual void Open() = 0;
    // Fails every waiting and later Wait with "gate failed".
    virtual void Fail() = 0;
};

class GateActor : public CallableActor<GateBase>
{
public:
    int Wait(int value) override
    {
        m_event.Await();
        return value;
    }
    void Open() override { m_event.Signal(); }
    void Fail() override
    {
        m_event.Fail(std::make_exception_ptr(MakeExceptionWrapper(InvalidStateException("gate failed"), "f", "g", 1)));
    }

private:
    NotificationEvent m_event{this, false};
};
