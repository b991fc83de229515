#pragma once
// FullPathDirProvider: the virtual root of formats V6 and later. Above the visible shares it shows the
// directories of their volmark paths, with the names and ids those directories have in the volmark:
//
//   shares /Projects/A/Docs and /Projects/B        virtual root
//                                                    Projects      (virtual)
//                                                      A           (virtual)
//                                                        Docs      (share)
//                                                      B           (share)
//
// BuildVirtualTree reads the parent and name of each visible share and of each ancestor no earlier share
// added, bottom up, until it meets a directory already in the tree (the root is added first). A share whose
// own info cannot be read is left out with an error line; an ancestor that cannot be read leaves the branch
// built so far unattached, without a line. A directory on the paths of several shares exists once and lists
// its children in the order the shares were placed. Contract as DirProvider.

#include <unordered_map>
#include <utility>

#include "Common/Logger/Logger.h"
#include "FileSystem/Client/DirProvider.h"

class FullPathDirProvider : public DirProvider
{
public:
    // One directory of the virtual tree.
    struct SharePath
    {
        EntryKey key;
        std::string name;
        FileId parent;
        std::vector<std::pair<FileId, std::string>> children;
    };

    FullPathDirProvider(FileSystemManagerBase* manager, const std::vector<ShareAccess>& shares);

    bool IsVirtualDir(const FileId& id) const override;
    bool TryGetEntryInfo(const FileId& id, FileId* parent, std::string* name) const override;
    bool TryGetChildEntryKey(const FileId& parent, const std::string& name, std::string* foundName,
                             EntryKey* key) const override;
    void VisitChildren(const FileId& dir, const Visitor& visitor) const override;
    void BuildVirtualTree() override;

private:
    SharePath& Put(const FileId& id, const std::string& name, const FileId& parent, bool shared);

    std::unordered_map<FileId, SharePath> m_cache;
    Logger m_logger;
};
