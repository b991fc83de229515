#pragma once
// The actor interface of the hub's time sync service: GetHubTime answers the hub's clock and the round
// trip the asking side measured for it (both in microseconds).

#include "Actors/ActorFaceOf.h"
#include "Common/Time/HubTimeInfo.h"

class TimeSyncBase
{
public:
    virtual ~TimeSyncBase() = default;
    virtual HubTimeInfo GetHubTime() = 0;
};

template <class Face> class ActorFaceOf<TimeSyncBase, Face> : public ActorFaceForwarder<TimeSyncBase, Face>
{
public:
    HubTimeInfo GetHubTime() override { return this->Forward(&TimeSyncBase::GetHubTime); }
};
