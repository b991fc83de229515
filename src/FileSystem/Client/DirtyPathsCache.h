#pragma once
// DirtyPathsCache: whether a path of the volmark is a file with data the local data cache has not yet
// written back, or a directory holding one at any depth. The file system actor's entry-state query uses it.
//
//   dirty paths   ordered map  lower-cased full path -> file id   (every link of a dirty file)
//   dirty ids     hash map     file id -> its lower-cased paths
//   dirty links   hash map     link id -> file id                  (to tell a path notification of a dirty file)
//
// Paths are kept as text in element order: bytes compared with the separator below every other byte, which
// is the order of the elements compared one by one. IsPathDirty(p) = the first key not below ToLower(p)
// equals it or continues it with a separator (the root, the empty path, starts every key). Keys are
// lower-cased, so a directory holding a dirty file answers true in any letter case.
//
// The maps are rebuilt lazily, on the first query after an invalidation, from the data cache's dirty set:
// a change to any directory, a path change of a dirty file, or a move of a path covering a dirty file marks
// the cache for a rebuild; dirty and clean events and path refreshes update it in place while it is
// initialised and are left to the rebuild otherwise. A generation number, bumped by every event and every
// invalidation, is read before the rebuild fetches the dirty set; the rebuild leaves the cache initialised
// only when the number is unchanged at its end, so no event that arrived while it waited is lost: the next
// query rebuilds again.
//
// Runs on the file system actor: the dirty-set fetch and the namespace lookups may suspend the calling
// coroutine, and the actor's coroutine mutex keeps map updates from interleaving. IsPathDirty reads the
// maps without the mutex; OnPathNotification writes only the flag.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Actors/Mutex.h"
#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Metadata/FsNotification.h"

class FileSystemManagerBase;
class PathManagerBase;
class ResumableActor;

class DirtyPathsCache
{
public:
    using DirtyObjects = std::unordered_set<FileId>;
    // Asks the data cache for the files with unflushed data (empty without a data cache); may suspend.
    using DirtyObjectsSource = std::function<DirtyObjects()>;

    DirtyPathsCache(ResumableActor* owner, PathManagerBase* paths, const FileSystemManagerBase* manager,
                    DirtyObjectsSource source);
    virtual ~DirtyPathsCache() = default;

    virtual DirtyObjects GetDirtyObjects();
    virtual bool NeedsInitialization() const { return !m_initialized; }

    void OnFileBecameDirty(const FileId& id);
    void OnFileBecameClean(const FileId& id);
    void OnPathNotification(const FsNotification* notification);
    // The actor moved the entry at `source`.
    void OnPathMoved(const boost::filesystem::path& source);
    // The file's metadata left the metadata cache; its paths may have changed.
    void RefreshFullPath(const FileId& id);
    bool IsPathDirty(const boost::filesystem::path& path);
    // Forgets what is known; the next query rebuilds from the data cache.
    void Invalidate();

private:
    void InitializeDirtyPaths();
    // Every current full path of the file, lower-cased, and its link ids; an entry that is gone has none.
    std::vector<std::string> FullPaths(const FileId& id, std::vector<LinkId>* links) const;
    void Insert(const FileId& id, std::vector<std::string> paths, const std::vector<LinkId>& links);
    void Remove(const FileId& id);
    bool IsCovered(std::string lower) const;

    // Text order in which the separator sorts below every other byte: the order of path elements.
    struct ElementOrder
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    std::map<std::string, FileId, ElementOrder> m_dirtyPaths;
    std::unordered_map<FileId, std::vector<std::string>> m_dirtyIds;
    std::unordered_map<FileId, std::vector<LinkId>> m_idLinks;
    std::unordered_map<LinkId, FileId> m_dirtyLinks;
    Mutex m_mutex;
    bool m_initialized = false;
    uint64_t m_generation = 0;
    PathManagerBase* m_paths;
    const FileSystemManagerBase* m_manager;
    DirtyObjectsSource m_source;
};
