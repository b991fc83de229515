#pragma once
// RouterStatsProvider: the router's read statistics; the scheduler answers with its back end's.

#include "Actors/ActorFaceOf.h"
#include "ObjectStore/ObjectStoreRouter/RouterStats.h"

class RouterStatsProvider
{
public:
    virtual ~RouterStatsProvider() = default;
    virtual RouterStats GetStats() const = 0;
};

template <class Face>
class ActorFaceOf<RouterStatsProvider, Face> : public ActorFaceForwarder<RouterStatsProvider, Face>
{
public:
    RouterStats GetStats() const override { return this->Forward(&RouterStatsProvider::GetStats); }
};
