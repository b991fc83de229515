#include "Actors/ExternCall.h"

#include "Actors/BlockingCallException.h"
#include "Actors/ThreadPool.h"
#include "Common/Exception/Exception.h"

void ValidateBlockingCall()
{
    // A runtime thread that blocks here waits for an actor that may need this very thread.
    if (ThreadPool::IsRuntimeThread() || ResumableActorHostBase::currentActor)
        VELOR_THROW(BlockingCallException());
}
