#pragma once
// PinningManagerBase: what the namespace layer asks of the pinning manager: to re-check what it may keep
// pinned after the user's access changed. Implemented by the pinning manager; called from the file system
// actor's execution.

class PinningManagerBase
{
public:
    virtual ~PinningManagerBase() = default;
    virtual void OnAccessChanged() = 0;
};
