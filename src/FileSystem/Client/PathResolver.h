#pragma once
// PathResolver: volume paths to entry keys and entry ids back to paths, for one file system actor. Owned by
// the path manager, its only caller.
//
//   path ("a/b/c", lower-cased by the caller)
//     -> TraverseDirectory("a/b")    cache of directory keys (LRU, 4096; 0 when disabled), else a walk:
//          TraversePath               one name lookup per component from the root, links followed
//     -> GetEntryKeyByName(dir, "c") the provider for a virtual directory, else the namespace manager
//     -> a link in the last component with ResolveLink: its target, from the root, another pass
//
// Ids: the namespace manager names entries by link id (equal to the file id up to format V10); every
// FileId this class takes or returns for an entry (parents, full paths, listings, share folders) holds that
// link id's value, and each key carries both ids.
//
// Links: at most 15 chained links in the last component (the 16th pass throws) and 16 in the directory
// components of one walk (the 17th throws); a link target is always resolved from the volmark root.
// Only complete directory walks are cached, keyed by the lower-cased path text; a missing component is a
// false result, never cached. Each cached walk remembers the links it went through (directories and
// symbolic links), so deleting, moving or replacing a directory or link drops every cached walk that
// passed it, also one that reached it through a symbolic link under another text. Create, delete and move checks
// validate the parent, drop cached subtrees of deleted or moved directories and refuse taken names; they change no
// metadata.
//
// ResetShares hands the list to the manager, clears the cache and installs a new provider in one step when
// it ends (also when building the virtual tree throws); a visit of a virtual directory keeps the provider
// it started with. Not thread-safe: the owning actor calls it from its own execution; nothing is locked.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/Utils/LruMap.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "FileSystem/Client/DirProvider.h"
#include "FileSystem/Client/ResolverPerformance.h"

// Bits of a path query.
enum QueryPathFlags : uint8_t
{
    QueryPathNone = 0,
    // A symbolic link in the last component is followed (links in directory components always are).
    ResolveLink = 1,
    // The entry's attributes are collected.
    WithAttributes = 2,
};

struct PathResolverContext
{
    VolmarkVersion version = VolmarkVersionUnknown;
    uint32_t snapshotId = 0xFFFFFFFF;
    FileSystemManagerBase* manager = nullptr;
    std::vector<ShareAccess> shares;
};

class PathResolver
{
public:
    using VisitCondition = ::VisitCondition;
    using Visitor = std::function<VisitCondition(const std::string& name, const LinkId& link, const FileId& file,
                                                 FsEntry::Type type)>;
    using Attributes = std::vector<FsEntry::Attrib>;

    static constexpr uint64_t CacheCapacity = 4096;
    // Passes of ResolvePath (the last component's links) and links of one directory walk.
    static constexpr uint32_t MaxResolvePasses = 16;
    static constexpr uint32_t MaxWalkLinks = 16;

    PathResolver(const PathResolverContext& context, bool cacheDisabled);

    std::shared_ptr<DirProvider> MakeDirProvider(FileSystemManagerBase* manager,
                                                 const std::vector<ShareAccess>& shares) const;

    // `path` normalised and lower-cased. False when some component does not exist.
    bool ResolvePath(const boost::filesystem::path& path, uint8_t flags, EntryKey* key, std::string* name = nullptr,
                     Attributes* attributes = nullptr);
    bool GetEntryKeyById(const FileId& id, std::string* name, EntryKey* key);
    bool GetEntryKeyByName(const LinkId& parent, const std::string& name, std::string* foundName, EntryKey* key,
                           Attributes* attributes = nullptr);

    // The parent's link id of a path to create; refuses the root, a missing or non-directory parent and,
    // unless overwrite, a taken name.
    LinkId CreatePath(const boost::filesystem::path& path, bool overwrite);
    // The parent's file id of a path to delete; drops the cached subtree of anything but a file.
    FileId DeletePath(const boost::filesystem::path& path, FsEntry::Type type);
    // DeletePath on the source, then the creation checks on the destination, where the moved entry itself
    // (a change of letter case) does not count as taken.
    void MovePath(const FileId& moved, FsEntry::Type type, const boost::filesystem::path& source,
                  const boost::filesystem::path& destination, bool overwrite);

    void VisitChildren(const FileId& dir, const Visitor& visitor);
    bool IsDirEmpty(const FileId& dir);
    boost::filesystem::path ReadLink(const EntryKey& key) const;

    FileId GetParentId(const FileId& id) const;
    FileId GetActualParentId(const FileId& id) const;
    boost::filesystem::path GetEntryFullPath(const FileId& id) const;

    bool IsVirtualDir(const FileId& id) const;
    bool IsVirtualRoot() const;
    bool IsShare(const FileId& id) const;
    std::vector<ShareAccess> GetShares() const;
    std::vector<ShareAccess> GetVisibleShares() const;
    bool GetSharedTo(const FileId& id, std::vector<boost::uuids::uuid>* principals) const;

    // True when the user's visible tree changed.
    bool ResetShares(const std::vector<ShareAccess>& shares);
    // Drops the cached keys equal to `text` or below it ("a" drops "a" and "a/b", not "ab").
    void DeletePrefixFromCache(const std::string& text);
    // Counts one reset and empties the cache.
    void ClearCache();

    const ResolverPerformance& GetPerformance() const { return m_performance; }

private:
    static EntryKey RootKey();
    void CheckDirProvider() const;
    bool TraverseDirectory(const boost::filesystem::path& path, EntryKey* key);
    bool TraversePath(const boost::filesystem::path& path, EntryKey* key, std::vector<LinkId>* chain);
    // Drops the cached walks that went through the entry named by `path` (already lower-cased), when it
    // exists and is not a file.
    void DropWalksThrough(const boost::filesystem::path& path, const EntryKey& parent);
    void VisitVirtualDir(const FileId& dir, const Visitor& visitor);
    // Resolves the lower-cased parent of `path` as a directory; the parent's key.
    EntryKey CreatePathCommon(const boost::filesystem::path& path);
    // DeletePath's checks and drops; the parent's key.
    EntryKey DeletePathCommon(const boost::filesystem::path& path, FsEntry::Type type);
    void ThrowIfPresent(const LinkId& parent, const std::string& name, const FileId& allowed);
    bool AwaitResetSharesVisibility(DirProvider* provider);
    bool TryGetParentAndName(const FileId& id, FileId* parent, std::string* name) const;

    FileSystemManagerBase* m_manager;
    struct CachedDir
    {
        EntryKey key;
        std::vector<LinkId> chain;
    };
    LruMap<std::string, CachedDir> m_cache;
    ResolverPerformance m_performance;
    std::shared_ptr<DirProvider> m_provider;
    VolmarkVersion m_version;
};
