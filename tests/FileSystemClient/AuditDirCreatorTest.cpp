// The audit directory's creation and key publication, against a file system actor double on the real
// runtime that serves the directory status, creation, closing and access data and records each call:
// settings that do not switch file system auditing on, a first switch that creates the directory with the
// reserved id and publishes its keys, a second one that only publishes them, and a user-made directory of
// that name that makes the store fail.

#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Common/Path/FsConstants.h"
#include "FileSystem/Client/Audit/AuditDirCreator.h"
#include "FileSystem/Client/Audit/AuditDirCryptoKeys.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/NotImplementedFileSystem.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
struct Calls
{
    std::vector<std::string> log;
    // The id ".velor_audit" has, when it exists.
    std::optional<FileId> existing;
};

class AuditFileSystem
    : public NotImplementedFileSystemControlOf<NotImplementedFileSystemOf<CallableActor<FileSystem, FileSystemControl>>>
{
public:
    explicit AuditFileSystem(Calls* calls_) : calls(calls_) {}
    bool DirExists(const path& p) override
    {
        calls->log.push_back("DirExists " + p.string());
        return calls->existing.has_value();
    }
    FsEntry GetEntry(const path& p, GetFlags::Type) override
    {
        calls->log.push_back("GetEntry " + p.string());
        FsEntry entry;
        entry.id = *calls->existing;
        return entry;
    }
    FileHandle CreateDir(const path& p) override
    {
        calls->log.push_back("CreateDir " + p.string());
        // The id generator gives that name under the root the reserved id.
        calls->existing = FsConstants::GetAuditDirId();
        FileHandle handle;
        handle.handle = 41;
        return handle;
    }
    void Close(const FileHandle& handle) override { calls->log.push_back("Close " + std::to_string(handle.handle)); }
    ShareAccess::Access GetAccessData(const FileId& id) const override
    {
        calls->log.push_back("GetAccessData " + ToString(id));
        ShareAccess::Access access;
        access.fwdKey = ToSecureString(std::string(32, 'k'));
        access.bwdKey = ToSecureString(std::string(32, 'b'));
        return access;
    }
    Calls* calls;
};

Config::SettingList WithAudit(uint32_t on)
{
    return {Config::Setting("Audit.FsEvents", on), Config::Setting("FileSystem.Other", "x")};
}
} // namespace

TEST(AuditDirCreatorTest, CreationAndKeyPublication)
{
    Calls calls;
    ActorSystem system;
    ActorRef fs = system.CreateActorOf("FileSystem", [&] { return new AuditFileSystem(&calls); });
    LogCapture log("AuditDirCreator");

    // Not switched on: unchanged, no call.
    EXPECT_EQ(ProcessAuditSettings(fs, WithAudit(0)), WithAudit(0));
    EXPECT_EQ(ProcessAuditSettings(fs, {Config::Setting("FileSystem.Other", "x")}).size(), 1u);
    EXPECT_TRUE(calls.log.empty());

    // The first switch creates the directory, closes its handle and appends the keys.
    const std::string keyValue = std::string(32, 'k') + std::string(32, 'b');
    Config::SettingList stored = ProcessAuditSettings(fs, WithAudit(1));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"DirExists .velor_audit", "CreateDir .velor_audit", "Close 41",
                                                   "GetAccessData " + ToString(FsConstants::GetAuditDirId())}));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back(), Config::Setting("FileSystem.AuditDirCryptoKey", keyValue));
    EXPECT_TRUE(log.Contains("Creating audit directory"));

    // Again: nothing created; the keys appended once more.
    calls.log.clear();
    stored = ProcessAuditSettings(fs, stored);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"DirExists .velor_audit", "GetEntry .velor_audit",
                                                   "GetAccessData " + ToString(FsConstants::GetAuditDirId())}));
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_TRUE(log.Contains("Audit directory already exists"));

    // A directory of that name made by a user: the store fails, nothing is created.
    calls.existing = FileId(Version(NodeId(7), 12));
    calls.log.clear();
    EXPECT_EQ(ThrownMessage([&] { ProcessAuditSettings(fs, WithAudit(1)); }), "Directory .velor_audit has invalid id.");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"DirExists .velor_audit", "GetEntry .velor_audit"}));
    EXPECT_TRUE(log.Contains("Reserved audit directory already exists. Cannot enable feature!"));
    system.StopActor(fs, 30);
}
