#pragma once
// The real namespace managers (V10 and V11 over the in-memory metadata store stack, the user holding the
// root share) with path managers over them, and the few steps of the file system actor that the path
// tests need: checking a path through each path manager, then changing the namespace once.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileSystem/Client/PathManager.h"
#include "Metadata/NamespaceFixture.h"

namespace PathTest
{
inline ShareAccess RootShare(const NamespaceTest::Namespace& ns)
{
    ShareAccess root;
    root.root = FsConstants::GetRootId();
    root.access.fwdKey = ns.rootKeys.fwdKey;
    root.access.bwdKey = ns.rootKeys.bwdKey;
    root.access.permissions = Permissions{Permission::Full};
    // Rights below a share root are those of its principals.
    root.principals = {{{1}, Permissions{Permission::Full}}};
    return root;
}

struct Volume
{
    explicit Volume(VolmarkVersion version) : ns(version) { ns.M().Start(nullptr); }
    ~Volume() { ns.M().Stop(); }

    // A path manager over the volume's namespace manager, the shares at construction as the actor passes
    // them, and the first reset the actor's start makes.
    std::unique_ptr<PathManager> MakeManager(bool cacheDisabled, std::vector<ShareAccess> shares = {})
    {
        if (shares.empty())
            shares.push_back(RootShare(ns));
        PathResolverContext context;
        context.version = ns.version;
        context.snapshotId = 0xFFFFFFFF;
        context.manager = ns.manager.get();
        context.shares = shares;
        auto manager = std::make_unique<PathManager>(context, cacheDisabled);
        manager->ResetShares(shares);
        return manager;
    }

    // Creates `path` as the actor does: the checks of every given path manager, then one namespace write.
    EntryKey Make(const std::vector<PathManager*>& managers, const std::string& path, FsEntry::Type type,
                  std::optional<std::string> target = std::nullopt)
    {
        LinkId parent;
        for (PathManager* manager : managers)
            manager->CreateEntry(path, false, &parent);
        FileSystemManagerBase::CreateEntryParams params;
        params.type = type;
        params.parent = parent;
        params.name = boost::filesystem::path(path).filename().string();
        params.linkTarget = std::move(target);
        return ns.M().Create(params);
    }

    NamespaceTest::Namespace ns;
};
} // namespace PathTest
