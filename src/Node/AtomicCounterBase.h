#pragma once
// The actor interface of the hub's named 64-bit counters. Exchange sets a counter and Increment adds to
// it; each answers with the value the service reports. ClampToMin and SetNodeIdReservedCount have no wire
// operation: the hub's proxy refuses them with NotImplementedException.

#include <cstdint>
#include <string>

#include "Actors/ActorFaceOf.h"

class AtomicCounterBase
{
public:
    virtual ~AtomicCounterBase() = default;
    virtual int64_t Exchange(const std::string& name, int64_t value) = 0;
    virtual int64_t Increment(const std::string& name, int64_t delta) = 0;
    virtual int64_t ClampToMin(const std::string& name, int64_t value) = 0;
    virtual void SetNodeIdReservedCount(int64_t count) = 0;
};

template <class Face> class ActorFaceOf<AtomicCounterBase, Face> : public ActorFaceForwarder<AtomicCounterBase, Face>
{
public:
    int64_t Exchange(const std::string& name, int64_t value) override
    {
        return this->Forward(&AtomicCounterBase::Exchange, name, value);
    }
    int64_t Increment(const std::string& name, int64_t delta) override
    {
        return this->Forward(&AtomicCounterBase::Increment, name, delta);
    }
    int64_t ClampToMin(const std::string& name, int64_t value) override
    {
        return this->Forward(&AtomicCounterBase::ClampToMin, name, value);
    }
    void SetNodeIdReservedCount(int64_t count) override
    {
        return this->Forward(&AtomicCounterBase::SetNodeIdReservedCount, count);
    }
};
