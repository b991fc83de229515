#pragma once
// PeriodicCallBase: the interface an actor serves so that a PeriodicCallHelper it owns can run again after
// its period. The helper's delayed message calls PeriodicCall with the sequence it belongs to; the actor
// passes it to the helper it holds at that moment (nothing when it holds none), which runs only its own
// sequence's ticks.

#include <cstdint>

class PeriodicCallBase
{
public:
    virtual ~PeriodicCallBase() = default;
    virtual void PeriodicCall(uint64_t sequence) = 0;
};
