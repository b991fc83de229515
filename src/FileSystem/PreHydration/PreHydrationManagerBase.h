#pragma once
// PreHydrationManagerBase: pre-hydration (fetching an entry's data ahead of use) as the file system actor
// starts and reports it. The actor owns one (made by its component factory); it is empty until Init hands
// it the preload manager actor, and does nothing while that actor is gone.

#include <functional>
#include <memory>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "FileSystem/PreHydration/PreHydrationTypes.h"

class ActorRefBase;

class PreHydrationManagerBase
{
public:
    using PathResolver = std::function<boost::filesystem::path(const FileId& id)>;

    virtual ~PreHydrationManagerBase() = default;
    virtual void Init(std::weak_ptr<ActorRefBase> preloadManager) = 0;
    // Starts the pre-hydration of the entry and returns without waiting for it.
    virtual void PreHydrate(const FileId& id) = 0;
    // The roots with their states, each with the path `resolve` gives for its id.
    virtual std::vector<PreHydrationEntryInfo> GetPreHydrationRoots(const PathResolver& resolve) = 0;
};
