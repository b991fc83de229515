#pragma once
// An actor that runs what a test hands it on its own coroutine: code that sends actor messages from "the
// current actor" (notifications, eviction callbacks) runs there as it does on the store's actor.

#include <functional>

#include "Actors/CallableActor.h"

namespace MetaStoreTest
{
class DriverBase
{
public:
    virtual ~DriverBase() = default;
    virtual void Run(std::function<void()> work) = 0;
};

class DriverActor : public CallableActor<DriverBase>
{
public:
    void Run(std::function<void()> work) override { work(); }
};
} // namespace MetaStoreTest
