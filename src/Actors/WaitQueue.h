#pragma once
// The wait-and-wake steps shared by the coroutine primitives (mutex, semaphore, condition variable,
// events, barrier, remove lock): a waiter's promise is kept by the primitive and its coroutine awaits the
// future; a wake settles the future and tells the promise to the waiter's actor.

#include <memory>

#include "Actors/PromiseMessage.h"

class ResumableActor;

namespace ActorsDetail
{
// A new waiter promise whose future belongs to `actor`.
std::unique_ptr<PromiseMessage> MakeWaiterPromise(ResumableActor* actor);
// Completes the future (empty result) and tells the promise to `actor`.
void WakeWaiter(ResumableActor* actor, std::unique_ptr<PromiseMessage> promise);
// Fails the future with `error` and tells the promise to `actor`.
void FailWaiter(ResumableActor* actor, std::unique_ptr<PromiseMessage> promise, std::exception_ptr error);
// Awaits `future` on the calling coroutine; rethrows its failure.
void AwaitWaiter(const std::shared_ptr<FutureMessage>& future);
} // namespace ActorsDetail
