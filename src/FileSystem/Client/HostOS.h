#pragma once
// HostOS: what the file system tells the host about changes of the visible namespace: the paths (or, for
// a shortcut virtual root, the top-level names) before and after a change of the user's shares, and the
// shares now visible with whether the root is virtual. Implemented by the host bridge; called from the file
// system actor's execution and must not block on it.

#include <string>
#include <vector>

#include "Metadata/ShareAccess.h"

class HostOS
{
public:
    virtual ~HostOS() = default;
    virtual void OnFileSystemChanged(const std::vector<std::string>& oldPaths,
                                     const std::vector<std::string>& newPaths) = 0;
    virtual void OnUserSharesChanged(const std::vector<ShareAccess>& visibleShares, bool isVirtualRoot) = 0;
};
