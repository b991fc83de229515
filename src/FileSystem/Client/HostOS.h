#pragma once
// HostOS: what the file system tells the host about its volmark, in slot order:
//
//   OnMount(mountPoint)                 the volmark was mounted there
//   BeforeUnmount()  AfterUnmount()     the volmark is about to be, or was, unmounted
//   OnEntryAdded(path)                  the entry at the path (the root: the empty path) appeared
//   OnEntryRemoved(path)                the entry at the host path is gone (a purged subtree)
//   OnEntryModified(path)               the entry at the path changed
//   OnAttributesChanged(path, id, name) the entry's attributes changed (a nil id and an empty name: which
//                                       ones is not known)
//   OnFileSystemChanged(old, new)       the visible namespace changed: the paths (or, for a shortcut
//                                       virtual root, the top-level names) before and after; two empty
//                                       lists when the host should look again everywhere
//   OnUserSharesChanged(shares, virt)   the shares now visible and whether the root is virtual
//   OnCacheEnabled(on)                  the local data cache was switched on or off
//   OnFileInvalidated(file)             the file's cached metadata was dropped
//   OnHubConnectionChanged(up)          the hub became reachable or unreachable
//   OnObjectStoreConnectionChanged(up)  the same for the object store
//   OnStaleMetadataDropped()            stale local metadata was dropped and fetched again
//   OnAllMetadataDropped()              the whole metadata cache was dropped
//
// Implemented by the host bridge, which passes each call on asynchronously; called from the file system
// actor's execution and must not block on it. NullHostOS, what the engine holds until the host exists,
// does nothing.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "Metadata/ShareAccess.h"

class HostOS
{
public:
    virtual ~HostOS() = default;
    virtual void OnMount(const boost::filesystem::path& mountPoint) = 0;
    virtual void BeforeUnmount() = 0;
    virtual void AfterUnmount() = 0;
    virtual void OnEntryAdded(const boost::filesystem::path& path) = 0;
    virtual void OnEntryRemoved(const boost::filesystem::path& path) = 0;
    virtual void OnEntryModified(const boost::filesystem::path& path) = 0;
    virtual void OnAttributesChanged(const boost::filesystem::path& path, const FileId& id,
                                     const std::string& name) = 0;
    virtual void OnFileSystemChanged(const std::vector<std::string>& oldPaths,
                                     const std::vector<std::string>& newPaths) = 0;
    virtual void OnUserSharesChanged(const std::vector<ShareAccess>& visibleShares, bool isVirtualRoot) = 0;
    virtual void OnCacheEnabled(bool enabled) = 0;
    virtual void OnFileInvalidated(const FileId& file) = 0;
    virtual void OnHubConnectionChanged(bool connected) = 0;
    virtual void OnObjectStoreConnectionChanged(bool connected) = 0;
    virtual void OnStaleMetadataDropped() = 0;
    virtual void OnAllMetadataDropped() = 0;
};

class NullHostOS : public HostOS
{
public:
    void OnMount(const boost::filesystem::path&) override {}
    void BeforeUnmount() override {}
    void AfterUnmount() override {}
    void OnEntryAdded(const boost::filesystem::path&) override {}
    void OnEntryRemoved(const boost::filesystem::path&) override {}
    void OnEntryModified(const boost::filesystem::path&) override {}
    void OnAttributesChanged(const boost::filesystem::path&, const FileId&, const std::string&) override {}
    void OnFileSystemChanged(const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void OnUserSharesChanged(const std::vector<ShareAccess>&, bool) override {}
    void OnCacheEnabled(bool) override {}
    void OnFileInvalidated(const FileId&) override {}
    void OnHubConnectionChanged(bool) override {}
    void OnObjectStoreConnectionChanged(bool) override {}
    void OnStaleMetadataDropped() override {}
    void OnAllMetadataDropped() override {}
};
