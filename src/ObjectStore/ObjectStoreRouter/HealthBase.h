#pragma once
// HealthBase: the router's health check, a message the router sends to itself.

#include "Actors/ActorFaceOf.h"

class HealthBase
{
public:
    virtual ~HealthBase() = default;
    virtual void CheckHealth() = 0;
};

template <class Face> class ActorFaceOf<HealthBase, Face> : public ActorFaceForwarder<HealthBase, Face>
{
public:
    void CheckHealth() override { return this->Forward(&HealthBase::CheckHealth); }
};
