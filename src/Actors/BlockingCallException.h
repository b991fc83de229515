#pragma once
// Thrown by ValidateBlockingCall when a thread of the actor runtime (a dispatcher worker, the delayed-
// message thread, or any coroutine of a resumable actor) tries to block in ExternCall. Such a call would
// hold a runtime thread until an actor answers, and deadlocks once every worker waits; actor code uses
// SmartAwait or ResumableActor::Await instead.

#include "Common/Exception/CommonExceptions.h"

class BlockingCallException : public InvalidStateException
{
public:
    BlockingCallException()
        : InvalidStateException("Blocking call from a thread of the actor runtime: use SmartAwait or Await "
                                "inside actors instead of ExternCall.")
    {
    }
};
