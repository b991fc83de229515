#pragma once
// UserActivityTrackerBase: records, at most once per threshold, that the logged-in user was active on the
// volmark. The file system actor owns one (made by its component factory in its start, from the context
// below) and calls Track on every user request; Track may suspend the actor's coroutine.

#include <cstdint>
#include <memory>
#include <string>

#include "Common/BasicTypes/Version.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "FileSystem/Auth/Principal.h"

class ActorRefBase;

struct UserActivityContext
{
    VolmarkVersion version = VolmarkVersionUnknown;
    std::shared_ptr<ActorRefBase> metaStore;
    Auth::Principal principal;
    NodeId nodeId{};
};

class UserActivityTrackerBase
{
public:
    virtual ~UserActivityTrackerBase() = default;
    virtual void Track() = 0;
};
