#pragma once
// PathManager: PathManagerBase over its own PathResolver. It normalises and lower-cases paths at every
// entry point, turns entry keys into FsEntry records stamped with the actor's snapshot id, raises the
// path-based failures (missing path, directory not empty, not a directory) and visits children
// recursively. Built once by the file system actor, with the cache enabled. Contract as PathManagerBase.

#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/Client/PathResolver.h"

class PathManager : public PathManagerBase
{
public:
    PathManager(const PathResolverContext& context, bool cacheDisabled);

    FileId GetParentId(const FileId& id) const override;
    boost::filesystem::path GetEntryFullPath(const FileId& id) const override;
    bool IsInSubtree(const FileId& ancestor, const FileId& id) const override;
    FileId GetActualParentId(const FileId& id) const override;
    std::vector<ShareAccess> GetVisibleShares() const override;
    std::vector<ShareAccess> GetShares() const override;
    bool IsVirtualRoot() const override;
    bool IsVirtualDir(const FileId& id) const override;
    bool IsShare(const FileId& id) const override;
    FsEntry GetEntryById(const FileId& id) override;
    FsEntry GetEntry(const boost::filesystem::path& path, uint8_t flags) override;
    boost::filesystem::path ReadLink(const EntryKey& key) override;
    void CreateEntry(const boost::filesystem::path& path, bool overwrite, LinkId* parent) override;
    void DeleteEntry(const FsEntry& entry, const boost::filesystem::path& path) override;
    void MoveEntry(const FsEntry& entry, const boost::filesystem::path& source,
                   const boost::filesystem::path& destination, bool overwrite) override;
    bool IsDirEmpty(const FsEntry& entry) const override;
    void VisitChildren(const boost::filesystem::path& path, bool recursive, const Visitor& visitor) override;
    void VisitChildren(const FileId& dir, bool recursive, const Visitor& visitor) override;
    void InvalidateAllPaths() override;
    bool ResetShares(const std::vector<ShareAccess>& shares) override;
    bool ResetCurrentShares() override;
    bool GetSharedTo(const FileId& id, std::vector<boost::uuids::uuid>* principals) const override;
    ResolverPerformance GetResolverPerformance() override;

    bool TryGetInfo(const boost::filesystem::path& path, uint8_t flags, FsEntry* entry);
    bool TryGetInfoById(const FileId& id, FsEntry* entry);
    static void FillFsEntry(const std::string& name, const EntryKey& key, std::vector<FsEntry::Attrib>&& attributes,
                            FsEntry* entry);

private:
    // NormalizePath, with a path above the root refused as an invalid path (the caller's text as detail).
    static boost::filesystem::path Normalize(const boost::filesystem::path& path);

    // The resolver is mutable: a const question (IsDirEmpty) may walk and fill the cache.
    mutable PathResolver m_resolver;
    uint32_t m_snapshotId;
};
