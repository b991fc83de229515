#pragma once
// SubdirHostOS: the host notification object of one snapshot's inner file system actor in the
// all-snapshots view. It passes every notification to the parent (the view's own host object, which it
// keeps alive) with each path moved under the snapshot's directory of the virtual root:
//
//   OnEntryAdded / OnEntryRemoved / OnEntryModified(p)     JoinUnder(subdir, p)
//   OnAttributesChanged(p, id, name)                       JoinUnder(subdir, p), id, "" (name dropped)
//   OnFileSystemChanged(old, new)                          both lists joined, order and length kept
//   OnMount(p)                                             p unchanged
//   every other notification                               unchanged
//
// JoinUnder(s, p): s when p is empty; else s, one '/' unless p begins with '/' or s is empty or ends with
// '/', then p as it is (nothing else is normalised). Immutable after construction; no lock, no state;
// each call runs on the caller's thread, and the parent's exceptions pass through.

#include <memory>
#include <string>
#include <vector>

#include "FileSystem/Client/HostOS.h"

class SubdirHostOS : public HostOS
{
public:
    SubdirHostOS(std::shared_ptr<HostOS> parent, std::string subdir);

    static std::string JoinUnder(const std::string& subdir, const std::string& p);
    std::vector<std::string> TransformPaths(const std::vector<std::string>& paths) const;

    void OnMount(const boost::filesystem::path& mountPoint) override;
    void BeforeUnmount() override;
    void AfterUnmount() override;
    void OnEntryAdded(const boost::filesystem::path& path) override;
    void OnEntryRemoved(const boost::filesystem::path& path) override;
    void OnEntryModified(const boost::filesystem::path& path) override;
    void OnAttributesChanged(const boost::filesystem::path& path, const FileId& id, const std::string& name) override;
    void OnFileSystemChanged(const std::vector<std::string>& oldPaths,
                             const std::vector<std::string>& newPaths) override;
    void OnUserSharesChanged(const std::vector<ShareAccess>& visibleShares, bool isVirtualRoot) override;
    void OnCacheEnabled(bool enabled) override;
    void OnFileInvalidated(const FileId& file) override;
    void OnHubConnectionChanged(bool connected) override;
    void OnObjectStoreConnectionChanged(bool connected) override;
    void OnStaleMetadataDropped() override;
    void OnAllMetadataDropped() override;

private:
    boost::filesystem::path Under(const boost::filesystem::path& p) const;

    const std::shared_ptr<HostOS> m_parent;
    const std::string m_subdir;
};
