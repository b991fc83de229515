#pragma once
// ShortcutDirProvider: the virtual root of formats below V6. Every visible share (one whose parent the
// user cannot reach through another share) is listed directly under the virtual root under the share's
// own name; a lookup by name searches the whole share list, nested shares included, and answers with the
// share's key string. Nothing is shown when the root is real. Contract as DirProvider.

#include "FileSystem/Client/DirProvider.h"

class ShortcutDirProvider : public DirProvider
{
public:
    using DirProvider::DirProvider;

    bool IsVirtualDir(const FileId& id) const override;
    bool TryGetEntryInfo(const FileId& id, FileId* parent, std::string* name) const override;
    bool TryGetChildEntryKey(const FileId& parent, const std::string& name, std::string* foundName,
                             EntryKey* key) const override;
    void VisitChildren(const FileId& dir, const Visitor& visitor) const override;
    void BuildVirtualTree() override;
};
