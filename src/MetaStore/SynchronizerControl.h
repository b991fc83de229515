#pragma once
// Control of the metadata synchronizer: one synchronisation of the local store with the hub.

class SynchronizerControl
{
public:
    virtual ~SynchronizerControl() = default;
    // Returns when the synchronisation has finished.
    virtual void Synchronize() = 0;
};
