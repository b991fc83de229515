#pragma once
// Auth::AccessChangeObserver: told the logged-in user's new share list whenever the user's access to the
// volmark changes (a share granted, revoked or moved). An actor interface: the user session sends the
// call as a message.

#include <vector>

#include "Metadata/ShareAccess.h"

namespace Auth
{
class AccessChangeObserver
{
public:
    virtual ~AccessChangeObserver() = default;
    virtual void OnAccessChanged(const std::vector<ShareAccess>& shares) = 0;
};
} // namespace Auth
