#pragma once
// The life-cycle state of an actor host, one unsigned byte.
//
//   value  name         meaning
//   0      UNDEFINED    never set by a host; also printed for any value above 5
//   1      INITIAL      host constructed, StartMessage not yet run
//   2      STARTING     the actor's OnStart is running
//   3      RUNNING      started; ordinary messages reach the actor
//   4      STOPPING     the actor's OnStop is running
//   5      STOPPED      stopped, or the start failed
//
// A remote reference reports 6, a value past STOPPED that no name covers.

#include <cstdint>
#include <ostream>

enum class ActorState : uint8_t
{
    UNDEFINED = 0,
    INITIAL = 1,
    STARTING = 2,
    RUNNING = 3,
    STOPPING = 4,
    STOPPED = 5,
};

// The name of the state; "UNDEFINED" for any value above 5.
const char* ActorStateName(ActorState state);

std::ostream& operator<<(std::ostream& os, ActorState state);
