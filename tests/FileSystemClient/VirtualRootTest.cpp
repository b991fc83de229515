// Users who hold shares but not the volmark root, over the real namespace managers: the user's crypto
// context holds only the shares' keys. What the full-path provider (V10, V11) and the shortcut provider
// (V4) show under the virtual root, nested and sibling shares, lookups in any case, an unreadable share;
// and the share change handler of the full-path view with a recording host and pinning manager on the
// real actor runtime: what the host is told for a changed and an unchanged view, with and without a root
// point, and which notifications it takes.

#include <gtest/gtest.h>

#include "ClientDoubles.h"
#include "Common/Path/FsUtils.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/MountOptions.h"
#include "FileSystem/Client/SharesNotificationHandler.h"
#include "FileSystem/Client/V4/SharesNotificationHandlerV4.h"
#include "FileSystem/PreHydration/PinningManagerBase.h"
#include "PathTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/NotImplementedFileSystem.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

using namespace PathTest;

namespace
{
using ClientTest::RecordingHost;
using CountingPinning = ClientTest::RecordingPinning;

class VirtualRootTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    VirtualRootTest() : volume(GetParam()), admin(volume.MakeManager(false))
    {
        for (const char* dir : {"Projects", "Projects/A", "Projects/A/Docs", "Projects/A/Docs/Inner", "Projects/B",
                                "Other", "Other/x", "Other/y"})
            keys[dir] = volume.Make({admin.get()}, dir, FsEntry::Dir);
        volume.Make({admin.get()}, "Projects/A/Docs/readme.txt", FsEntry::File);
        volume.Make({admin.get()}, "Projects/A/secret.txt", FsEntry::File);
        // The keys as the root's holder reads them, before any user view replaces the share list.
        for (const auto& [dir, key] : keys)
            dirKeys[dir] = {volume.ns.crypto->GetFwdCryptoKey(key.linkId),
                            volume.ns.crypto->GetBwdCryptoKey(key.linkId, FsEntryHints{})};
    }

    // The share of a directory as the user's share list carries it: its id, keys, rights and name.
    ShareAccess Share(const std::string& dir, const std::string& name)
    {
        const EntryKey& key = keys.at(dir);
        ShareAccess share;
        share.root = key.linkId.ToFileId();
        share.name = name;
        share.access.fwdKey = dirKeys.at(dir).fwdKey;
        share.access.bwdKey = dirKeys.at(dir).bwdKey;
        share.access.permissions = Permissions{Permission::Full};
        share.principals = {{{1}, Permissions{Permission::Full}}};
        return share;
    }
    std::vector<std::string> List(PathManager& pm, const std::string& path)
    {
        std::vector<std::string> names;
        pm.VisitChildren(path, false, [&](FsEntry* e) { names.push_back(e->name); });
        return names;
    }

    Volume volume;
    std::unique_ptr<PathManager> admin;
    std::map<std::string, EntryKey> keys;
    std::map<std::string, CryptoKeys> dirKeys;
};
} // namespace

TEST_P(VirtualRootTest, WhatTheProvidersShow)
{
    // Shares on Projects/A/Docs, Projects/A/Docs/Inner (nested: reached through the first) and Projects/B.
    std::vector<ShareAccess> shares = {Share("Projects/A/Docs", "Docs"), Share("Projects/A/Docs/Inner", "In"),
                                       Share("Projects/B", "Team-B")};
    // The user's manager shares the namespace manager, so the admin's view goes first.
    admin.reset();
    auto pm = volume.MakeManager(false, shares);
    ASSERT_TRUE(pm->IsVirtualRoot());
    const std::vector<ShareAccess> visible = pm->GetVisibleShares();
    ASSERT_EQ(visible.size(), 2u) << "the nested share is not visible on its own";
    EXPECT_EQ(visible[0].root, shares[0].root);
    EXPECT_EQ(visible[1].root, shares[2].root);

    const FileId docs = keys.at("Projects/A/Docs").linkId.ToFileId();
    if (GetParam() >= VolmarkV6)
    {
        EXPECT_EQ(List(*pm, ""), std::vector<std::string>{"Projects"});
        EXPECT_EQ(List(*pm, "projects"), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(List(*pm, "PROJECTS/a"), std::vector<std::string>{"Docs"});
        EXPECT_TRUE(pm->IsVirtualDir(keys.at("Projects").linkId.ToFileId()));
        EXPECT_TRUE(pm->IsVirtualDir(FsConstants::GetRootId()));
        EXPECT_FALSE(pm->IsVirtualDir(docs)) << "a shared folder lists its real children";
        const FsEntry entry = pm->GetEntry("projects/a/DOCS", 0);
        EXPECT_EQ(entry.name, "Docs");
        EXPECT_TRUE(entry.isShare);
        EXPECT_EQ(entry.linkId, keys.at("Projects/A/Docs").linkId);
        // The file id of a shared folder or virtual directory comes from a lookup in its parent, which a user
        // holding no key of the parent cannot make; from V11, where the two ids differ, it is the link id's
        // value then. Below the share every entry carries both of its own ids.
        if (GetParam() < VolmarkV11)
            EXPECT_EQ(entry.id, keys.at("Projects/A/Docs").fileId);
        EXPECT_EQ(pm->GetEntry("Projects/A/Docs/Inner", 0).id, keys.at("Projects/A/Docs/Inner").fileId);
        EXPECT_EQ(pm->GetEntry("Projects/A/Docs/Inner", 0).linkId, keys.at("Projects/A/Docs/Inner").linkId);
        EXPECT_EQ(pm->GetEntryFullPath(docs), boost::filesystem::path("Projects/A/Docs"));
        EXPECT_EQ(pm->GetParentId(keys.at("Projects").linkId.ToFileId()), FsConstants::GetRootId());
        FsEntry missing;
        EXPECT_FALSE(pm->TryGetInfo("Projects/A/secret.txt", 0, &missing)) << "a virtual directory lists only shares";
        EXPECT_EQ(pm->GetEntry("Projects/A/Docs/README.TXT", 0).name, "readme.txt");
        EXPECT_EQ(pm->GetEntry("Projects/A/Docs/inner", 0).name, "Inner");
    }
    else
    {
        EXPECT_EQ(List(*pm, ""), (std::vector<std::string>{"Docs", "Team-B"}));
        EXPECT_EQ(pm->GetEntry("TEAM-b", 0).id, keys.at("Projects/B").fileId);
        EXPECT_EQ(pm->GetEntry("in", 0).name, "In") << "a nested share is found by name, not listed";
        EXPECT_EQ(pm->GetEntry("docs/readme.txt", 0).name, "readme.txt");
        EXPECT_EQ(pm->GetEntryFullPath(docs), boost::filesystem::path("Docs"));
    }
    EXPECT_TRUE(pm->IsShare(docs));
    EXPECT_FALSE(pm->IsShare(keys.at("Projects").linkId.ToFileId()));
}

TEST_P(VirtualRootTest, SiblingSharesAndResets)
{
    admin.reset();
    auto pm = volume.MakeManager(false, {Share("Other/x", "x"), Share("Other/y", "y")});
    if (GetParam() >= VolmarkV6)
    {
        EXPECT_EQ(List(*pm, ""), std::vector<std::string>{"Other"});
        EXPECT_EQ(List(*pm, "other"), (std::vector<std::string>{"x", "y"}));
    }
    // Equal lists in another order: no change; a changed right: a change; to the real root: a change.
    EXPECT_FALSE(pm->ResetShares({Share("Other/y", "y"), Share("Other/x", "x")}));
    ShareAccess readOnly = Share("Other/y", "y");
    readOnly.access.permissions = Permissions{Permission::Read};
    EXPECT_TRUE(pm->ResetShares({Share("Other/x", "x"), readOnly}));
    EXPECT_TRUE(pm->ResetShares({RootShare(volume.ns)}));
    EXPECT_FALSE(pm->IsVirtualRoot());
    EXPECT_TRUE(pm->ResetShares({Share("Other/x", "x")}));
    EXPECT_TRUE(pm->ResetShares({}));
    EXPECT_TRUE(List(*pm, "").empty()) << "no shares: an empty virtual root";
}

INSTANTIATE_TEST_SUITE_P(Formats, VirtualRootTest, ::testing::Values(VolmarkV4, VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

namespace
{
// The file system's listing as the shortcut handler reads it: the path manager's children.
class ListingFileSystem : public NotImplementedFileSystem
{
public:
    explicit ListingFileSystem(PathManager* pm_) : pm(pm_) {}
    std::vector<FsEntry> ReadDir(const path& p) override
    {
        std::vector<FsEntry> entries;
        pm->VisitChildren(p, false, [&](FsEntry* e) { entries.push_back(*e); });
        return entries;
    }
    PathManager* pm;
};

class SharesHandlerTest : public VirtualRootTest
{
protected:
    void SetUp() override
    {
        admin.reset();
        pm = volume.MakeManager(false, {Share("Projects/A/Docs", "Docs")});
        files = std::make_unique<ListingFileSystem>(pm.get());
        RunOn(actor,
              [&](ScriptActor& self)
              {
                  if (GetParam() >= VolmarkV6)
                      handler = std::make_unique<SharesNotificationHandler>(&self, pm.get(), &pinning, &host, &mount);
                  else
                      handler = std::make_unique<V4::SharesNotificationHandler>(&self, pm.get(), &pinning, &host,
                                                                                files.get(), &mount);
              });
    }
    void TearDown() override
    {
        RunOn(actor, [&](ScriptActor&) { handler.reset(); });
    }
    void On(std::function<void(SharesNotificationHandlerBase&)> call)
    {
        RunOn(actor, [&](ScriptActor&) { call(*handler); });
    }
    using Paths = std::vector<std::string>;

    std::unique_ptr<PathManager> pm;
    std::unique_ptr<ListingFileSystem> files;
    RecordingHost host;
    CountingPinning pinning;
    MountOptions mount;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("FileSystem", [] { return new ScriptActor(); });
    std::unique_ptr<SharesNotificationHandlerBase> handler;
};
} // namespace

TEST_P(SharesHandlerTest, ChangedAndUnchangedShareLists)
{
    const std::vector<ShareAccess> two = {Share("Projects/A/Docs", "Docs"), Share("Projects/B", "Team-B")};
    On([&](SharesNotificationHandlerBase& h) { h.OnSharesChanged(two); });
    EXPECT_EQ(pinning.accessChanges, 1);
    ASSERT_EQ(host.changes.size(), 1u);
    if (GetParam() >= VolmarkV6)
    {
        EXPECT_EQ(host.changes[0].first, (Paths{"Projects/A/Docs", "Projects/A", "Projects"})) << "deepest first";
        EXPECT_EQ(host.changes[0].second, (Paths{"Projects", "Projects/A", "Projects/A/Docs", "Projects/B"}));
    }
    else
    {
        EXPECT_EQ(host.changes[0].first, Paths{"Docs"});
        EXPECT_EQ(host.changes[0].second, (Paths{"Docs", "Team-B"}));
    }
    EXPECT_EQ(host.shareLists, std::vector<size_t>{2});
    EXPECT_EQ(host.virtualRoots, std::vector<bool>{true});

    // The same list again: the pinning manager hears of it, the host does not.
    On([&](SharesNotificationHandlerBase& h) { h.OnSharesChanged(two); });
    EXPECT_EQ(pinning.accessChanges, 2);
    EXPECT_EQ(host.changes.size(), 1u);
}

TEST_P(SharesHandlerTest, RootPointAndNotifications)
{
    if (GetParam() < VolmarkV6)
    {
        // The shortcut view takes every move or deletion under a virtual root and looks at no entry.
        PathMovedNotification moved(keys.at("Projects/A/Docs/Inner").linkId);
        EXPECT_TRUE(handler->CanProcessNotification(&moved));
        PathChangedNotification changed(keys.at("Projects/A/Docs").linkId, FsEntry::Dir);
        EXPECT_FALSE(handler->CanProcessNotification(&changed));
        // Between two parents the user cannot reach (the root, and a folder outside every share): nothing;
        // from a reached folder to an unreached one: a reset.
        const FileId projects = keys.at("Projects").linkId.ToFileId();
        const FileId inner = keys.at("Projects/A/Docs/Inner").linkId.ToFileId();
        On([&](SharesNotificationHandlerBase& h)
           { h.OnRemoteUpdatesShareMoved(FileId(), projects, FsConstants::GetRootId()); });
        EXPECT_EQ(pinning.accessChanges, 0);
        On([&](SharesNotificationHandlerBase& h) { h.OnRemoteUpdatesShareMoved(FileId(), projects, inner); });
        EXPECT_EQ(pinning.accessChanges, 1);
        return;
    }
    // Only moves and deletions of virtual directories and shares.
    auto moved = [&](const char* dir)
    {
        PathMovedNotification n(keys.at(dir).linkId);
        return handler->CanProcessNotification(&n);
    };
    EXPECT_TRUE(moved("Projects"));
    EXPECT_TRUE(moved("Projects/A/Docs"));
    EXPECT_FALSE(moved("Projects/A/Docs/Inner"));
    PathDelNotification deleted;
    deleted.link = keys.at("Projects/A").linkId;
    EXPECT_TRUE(handler->CanProcessNotification(&deleted));

    // With root point Projects (in any form), the paths below it; a share outside it adds nothing.
    mount.rootPoint = "/Projects/";
    On(
        [&](SharesNotificationHandlerBase& h) {
            h.OnSharesChanged({Share("Projects/A/Docs", "Docs"), Share("Other/x", "x")});
        });
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].first, (Paths{"A/Docs", "A"}));
    EXPECT_EQ(host.changes[0].second, (Paths{"A", "A/Docs"}));

    // A moved share tells the host even when the view stays the same.
    const FileId docs = keys.at("Projects/A/Docs").linkId.ToFileId();
    On([&](SharesNotificationHandlerBase& h) { h.OnRemoteUpdatesShareMoved(docs, FileId(), FileId()); });
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[1].first, (Paths{"Projects/A/Docs", "Projects/A", "Projects"}));
    EXPECT_EQ(host.changes[1].second, (Paths{"Projects", "Projects/A", "Projects/A/Docs"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, SharesHandlerTest, ::testing::Values(VolmarkV4, VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
