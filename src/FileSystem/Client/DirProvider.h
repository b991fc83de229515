#pragma once
// DirProvider: what a user who holds no share on the volmark root sees above the shared folders. The path
// resolver asks its provider four questions: is an id a virtual directory, what are the parent and name of
// an id the provider shows, which entry has a name inside a virtual directory, and what a virtual
// directory lists. Ids are the ones the namespace manager names entries by (link ids; a shared folder's id
// is its link id); an entry key a provider gives carries the link id and, where the manager can tell, the
// entry's file id (else the same value).
//
//   ShortcutDirProvider  formats below V6: every visible share directly under the virtual root
//   FullPathDirProvider  from V6: virtual directories that repeat the volmark path of every visible share
//
// The root is virtual when no share of the list is the volmark root (an empty list included). A provider
// is built for one share list and replaced whole when the list changes; the visible list is immutable once
// built and is held through a shared pointer, so a walk that keeps a reference keeps its list.
//
// Names are matched by ToLower of both names and a byte compare; the first match in list order wins.
// Crypto and authorisation errors of the namespace manager read as "unknown" and never escape
// FsGetEntryInfo or RemoveNestedShares; other errors pass to the caller. Not thread-safe: one file system
// actor calls its provider from its own execution.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Metadata/EntryKey.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Metadata/ShareAccess.h"

// A visitor's answer: Stop (0) ends a visit after that child, any other value goes on.
enum class VisitCondition : uint8_t
{
    Stop = 0,
    Continue = 1,
};

class DirProvider
{
public:
    // One child of a virtual directory: its name and its link id and file id.
    using Visitor = std::function<VisitCondition(const std::string& name, const LinkId& link, const FileId& file)>;

    DirProvider(FileSystemManagerBase* manager, const std::vector<ShareAccess>& shares);
    virtual ~DirProvider() = default;

    virtual bool IsVirtualDir(const FileId& id) const = 0;
    // Parent and name of a share or virtual directory the provider shows; false for any other id.
    virtual bool TryGetEntryInfo(const FileId& id, FileId* parent, std::string* name) const = 0;
    // The child of a virtual directory named `name` (any case): a Dir key with the share flag set.
    virtual bool TryGetChildEntryKey(const FileId& parent, const std::string& name, std::string* foundName,
                                     EntryKey* key) const = 0;
    virtual void VisitChildren(const FileId& dir, const Visitor& visitor) const = 0;
    virtual void BuildVirtualTree() = 0;

    // True when some share of the list has this folder id.
    bool IsShare(const FileId& id) const;
    bool IsVirtualRoot() const { return m_virtualRoot; }
    const std::vector<ShareAccess>& GetShares() const { return m_shares; }
    std::shared_ptr<const std::vector<ShareAccess>> GetVisibleShares() const { return m_visibleShares; }

protected:
    // Sets the virtual-root flag: virtual unless some share is the volmark root.
    void DetermineRootType(const std::vector<ShareAccess>& shares);
    // The manager's parent and name of `id`; crypto and authorisation errors read as false.
    bool FsGetEntryInfo(const FileId& id, const FsEntryHints& hints, FileId* parent, std::string* name) const;
    // The file id of the entry named `name` under `parent` as the manager knows it; `link` itself when the
    // manager cannot tell (the user may hold no key of the parent).
    FileId FsGetFileId(const FileId& parent, const std::string& name, const FileId& link) const;
    // The shares whose parent the user cannot reach through another share, in list order.
    std::vector<ShareAccess> RemoveNestedShares(const std::vector<ShareAccess>& shares) const;
    static bool NamesMatch(const std::string& lowerAsked, const std::string& name);

    std::vector<ShareAccess> m_shares;
    std::shared_ptr<const std::vector<ShareAccess>> m_visibleShares;
    bool m_virtualRoot = true;
    FileSystemManagerBase* m_manager;
};
