#pragma once
// Counts the users of an object and lets one remover wait until the last user has left; no new user
// gets in once removal has begun, and the lock never reopens. Used only by the owner's coroutines.

#include <cstdint>
#include <memory>

#include "Actors/PromiseMessage.h"

class ResumableActor;

class RemoveLock
{
public:
    // Owner: the actor running on the calling thread.
    RemoveLock();
    explicit RemoveLock(ResumableActor* owner);

    // Registers a user; false once removal has begun.
    bool Acquire();
    void Release();
    // Begins removal and waits until no user is left (a second remover does not wait).
    void AwaitRemove();
    void AwaitOutstanding();
    void AllowRemoval();
    bool Removed() const { return m_removed; }
    int32_t GetCount() const { return m_users; }

private:
    ResumableActor* m_owner;
    int32_t m_users = 0;
    bool m_removed = false;
    std::unique_ptr<Promise<void>> m_removal;
};
