// The facade's road around the actor call: the audit directory guard of every path operation, failures
// passed through and counted, the time-out reports on the injected clock (and once on the real one), the
// performance copy, the audit events (marks of a closed handle, a failed post, the audit clock), the mode
// change by link, the listings' filter, a caller inside an actor, and the end of the facade while calls
// are still inside it.

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "Actors/ActorStoppedException.h"
#include "Audit/Utils/AccessCommon.h"
#include "Common/Path/FsConstants.h"
#include "Common/Time/TimeUnits.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystemClient/FacadeFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
using path = boost::filesystem::path;
using Facade = FileSystemAspects;
using Group = FileSystemPerformance::Group;

constexpr const char* REFUSED = "Authorization exception.";
const FileId ID(Version(1, 7));

struct Guarded
{
    const char* name;
    std::function<void(Facade&, const path&)> call;
    std::optional<AuditRestrictType> type; // none: never refused
};

std::vector<Guarded> GuardedOperations()
{
    using R = AuditRestrictType;
    return {
        {"GetEntry", [](Facade& f, const path& p) { f.GetEntry(p, 0); }, R::Read},
        {"Create", [](Facade& f, const path& p) { f.Create(p, {}); }, R::CreateOrOpen},
        {"Open to read", [](Facade& f, const path& p) { f.Open(p, DesiredAccess::READ, {}, false); }, R::Read},
        {"Open to write", [](Facade& f, const path& p) { f.Open(p, DesiredAccess::WRITE, {}, false); },
         R::ModifyAttributes},
        {"Open to create", [](Facade& f, const path& p) { f.Open(p, DesiredAccess::READ, {}, true); }, R::CreateOrOpen},
        {"CreateLink target", [](Facade& f, const path& p) { f.CreateLink(p, "l"); }, R::Link},
        {"CreateLink link", [](Facade& f, const path& p) { f.CreateLink("t", p); }, R::Link},
        {"ReadLink", [](Facade& f, const path& p) { f.ReadLink(p); }, R::Read},
        {"CreateHardLink existing", [](Facade& f, const path& p) { f.CreateHardLink(p, "n"); }, R::Link},
        {"CreateHardLink new", [](Facade& f, const path& p) { f.CreateHardLink("e", p); }, R::Link},
        {"SetEndOfFile", [](Facade& f, const path& p) { f.SetEndOfFile(p, 1); }, R::ModifyAttributes},
        {"Delete", [](Facade& f, const path& p) { f.Delete(p); }, R::Delete},
        {"ValidateDelete", [](Facade& f, const path& p) { f.ValidateDelete(p, ID); }, R::Delete},
        {"Move source", [](Facade& f, const path& p) { f.Move(p, "b", false); }, R::Move},
        {"Move target", [](Facade& f, const path& p) { f.Move("a", p, false); }, R::Move},
        {"CreateDir", [](Facade& f, const path& p) { f.CreateDir(p); }, R::CreateOrOpen},
        {"DeleteDir", [](Facade& f, const path& p) { f.DeleteDir(p); }, R::Delete},
        {"ReadDir", [](Facade& f, const path& p) { f.ReadDir(p); }, R::Read},
        {"ReadDirPartial", [](Facade& f, const path& p) { f.ReadDirPartial(p, Tuple(), 5); }, R::Read},
        {"IsDirEmpty", [](Facade& f, const path& p) { f.IsDirEmpty(p); }, R::Read},
        {"FileExists", [](Facade& f, const path& p) { f.FileExists(p); }, R::Read},
        {"DirExists", [](Facade& f, const path& p) { f.DirExists(p); }, R::Read},
        {"ListAttributes", [](Facade& f, const path& p) { f.ListAttributes(p); }, R::ReadAttributes},
        {"GetAttribute", [](Facade& f, const path& p) { f.GetAttribute(p, {}, nullptr); }, R::ReadAttributes},
        {"SetAttribute", [](Facade& f, const path& p) { f.SetAttribute(p, {}, MemRange()); }, R::ModifyAttributes},
        {"ValidateRemoveAttribute", [](Facade& f, const path& p) { f.ValidateRemoveAttribute(p); },
         R::ModifyAttributes},
        {"RemoveAttribute", [](Facade& f, const path& p) { f.RemoveAttribute(p, "x"); }, R::ModifyAttributes},
        {"SetUpdateTime", [](Facade& f, const path& p) { f.SetUpdateTime(p, 1); }, R::ModifyAttributes},
        {"SetUnixOwner", [](Facade& f, const path& p) { f.SetUnixOwner(p, {}); }, R::ModifyAttributes},
        {"SetUnixMode", [](Facade& f, const path& p) { f.SetUnixMode(p, 0600); }, R::ModifyAttributes},
        {"Pin", [](Facade& f, const path& p) { f.Pin(p); }, R::Pin},
        {"Unpin", [](Facade& f, const path& p) { f.Unpin(p); }, R::Pin},
        {"IsPinned", [](Facade& f, const path& p) { f.IsPinned(p); }, R::Pin},
        {"PreHydrate", [](Facade& f, const path& p) { f.PreHydrate(p); }, R::PreHydrate},
        {"GetDirectLink", [](Facade& f, const path& p) { f.GetDirectLink(p, 1); }, R::DirectLink},
        {"GetEntriesState",
         [](Facade& f, const path& p) {
             f.GetEntriesState({"a", p});
         },
         R::Read},
        {"GetRemoteUploadState", [](Facade& f, const path& p) { f.GetRemoteUploadState(p); }, R::Read},
        {"IsExternalFile", [](Facade& f, const path& p) { f.IsExternalFile(p, 0); }, R::Read},
        {"CreateSingleObjectFile", [](Facade& f, const path& p) { f.CreateSingleObjectFile(p, "s", "o", {}); },
         R::CreateOrOpen},
        {"GetExternalFileInfo", [](Facade& f, const path& p) { f.GetExternalFileInfo(p); }, R::Read},
        {"CreateHttpFile", [](Facade& f, const path& p) { f.CreateHttpFile(p, "u", {}); }, R::CreateOrOpen},
        {"UpdateHttpFileUrl", [](Facade& f, const path& p) { f.UpdateHttpFileUrl(p, "u", {}); }, R::ModifyAttributes},
    };
}

enum Where
{
    TheDir,
    Below,
    Outside,
};

// The audit directory's rule (Audit/Utils/AccessCommon.h) for one type.
bool Refused(AuditRestrictType type, bool isAdmin, Where where)
{
    using R = AuditRestrictType;
    if (where == Outside)
        return false;
    if (!isAdmin)
        return true;
    switch (type)
    {
    case R::Read:
    case R::ReadAttributes:
    case R::Pin:
        return false;
    case R::Delete:
        return where == TheDir;
    default:
        return true;
    }
}
} // namespace

TEST(FacadeRoadTest, EveryPathOperationKeepsMembersAndAdministratorsToTheAuditDirectoryRules)
{
    const std::pair<const char*, Where> paths[] = {
        {".velor_audit", TheDir},         {"/.VELOR_AUDIT/", TheDir}, {".velor_audit/x", Below},
        {".velor_audit/sub/..", TheDir},  {".velor_audit2", Outside}, {"d/.velor_audit", Outside},
        {"team/../.velor_audit", TheDir},
    };
    FacadeFixture f;
    for (const Guarded& op : GuardedOperations())
        for (bool isAdmin : {false, true})
            for (const auto& [text, where] : paths)
            {
                SCOPED_TRACE(std::string(op.name) + (isAdmin ? ", administrator, " : ", member, ") + text);
                f.facade->SetAdmin(isAdmin);
                f.recorder->Clear();
                const bool refused = op.type && Refused(*op.type, isAdmin, where);
                EXPECT_EQ(ThrownMessage([&] { op.call(*f.facade, text); }), refused ? REFUSED : NOTHING_THROWN);
                EXPECT_EQ(f.recorder->Calls().empty(), refused);
            }
    // Under a root point the directory is out of reach, except by climbing out of it.
    f.facade->OnRootPointChanged("team");
    f.facade->SetAdmin(false);
    EXPECT_EQ(ThrownMessage([&] { f.facade->GetEntry(".velor_audit", 0); }), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { f.facade->GetEntry("../.velor_audit/x", 0); }), REFUSED);
    EXPECT_EQ(f.facade->GetPerformance().operations[Group::All].failures, 0u);
}

TEST(FacadeRoadTest, ListingsOmitTheAuditDirectoryForMembersOnly)
{
    FacadeFixture f;
    std::vector<FsEntry> entries(3);
    entries[0].name = "a";
    entries[1].name = ".velor_audit";
    entries[1].id = FsConstants::GetAuditDirId();
    entries[2].name = "b";
    f.recorder->Answer("ReadDir", entries);
    f.recorder->Answer("ReadDirPartial", ReadDirResult{entries, Tuple::Make(std::string("next"))});
    for (bool isAdmin : {false, true})
    {
        f.facade->SetAdmin(isAdmin);
        EXPECT_EQ(f.facade->ReadDir("").size(), isAdmin ? 3u : 2u);
        const ReadDirResult page = f.facade->ReadDirPartial("", Tuple(), 10);
        EXPECT_EQ(page.entries.size(), isAdmin ? 3u : 2u);
        EXPECT_EQ(page.entries.back().name, "b");
        EXPECT_EQ(page.cursor.ToString(), Tuple::Make(std::string("next")).ToString());
    }
}

TEST(FacadeRoadTest, ActorFailuresReachTheCallerUnchangedAndCountAsFailures)
{
    FacadeFixture f;
    LogCapture root("", LogLevel::Debug);
    f.recorder->Fail("Read", InternalErrorException("broken block"));
    f.recorder->Fail("Delete", FileReadOnlyException("The file is read-only."));
    char memory[4];
    BasicMutableBuffer buffer(memory, sizeof memory);
    EXPECT_THROW(f.facade->Read(FileContext(), &buffer, 0), InternalErrorException);
    EXPECT_EQ(ThrownMessage([&] { f.facade->Read(FileContext(), &buffer, 0); }), "broken block");
    EXPECT_THROW(f.facade->Delete("a"), FileReadOnlyException);
    EXPECT_EQ(root.Count("InternalErrorException: ", LogLevel::Error), 2u) << root.All();
    EXPECT_GE(root.Count("*** ", LogLevel::Debug), 3u) << root.All();

    const FileSystemPerformance p = f.facade->GetPerformance();
    EXPECT_EQ(p.operations[Group::Read].failures, 2u);
    EXPECT_EQ(p.operations[Group::Delete].failures, 1u);
    EXPECT_EQ(p.operations[Group::All].failures, 3u);
    EXPECT_EQ(p.operations[Group::All].count, 0u);
    EXPECT_EQ(p.operations[Group::All].outstanding, 0u);
    EXPECT_EQ(p.bytesRead, 0u);
    // A failed delete raises no audit event.
    EXPECT_TRUE(f.AuditEvents().empty());
}

TEST(FacadeRoadTest, ByteTotalsCountWhatTheActorMoved)
{
    FacadeFixture f;
    f.recorder->readBytes = "abcdef";
    char memory[4];
    BasicMutableBuffer buffer(memory, sizeof memory);
    EXPECT_EQ(f.facade->Read(FileContext(), &buffer, 0), 4u);
    EXPECT_EQ(std::string(memory, 4), "abcd");
    f.facade->Write(FileContext(), MemRange("xyz", 3), 0);
    const FileSystemPerformance p = f.facade->GetPerformance();
    EXPECT_EQ(p.bytesRead, 4u);
    EXPECT_EQ(p.bytesWritten, 3u);
    EXPECT_EQ(p.operations[Group::Read].count, 1u);
    EXPECT_EQ(p.operations[Group::Write].count, 1u);
}

TEST(FacadeRoadTest, AnOverdueCallIsReportedByTheNextCheckAndAgainAtItsEnd)
{
    FacadeFixture f(FacadeFixture::Options{VolmarkV11, false, false, 8, false});
    LogCapture log("FileSystem", LogLevel::Warning);
    f.recorder->Script("GetEntry", CallScript{{}, nullptr, true, 0});
    std::future<FsEntry> slow = std::async(std::launch::async, [&] { return f.facade->GetEntry("a", 0); });
    f.recorder->WaitForCalls("GetEntry", 1);
    {
        const FileSystemPerformance p = f.facade->GetPerformance();
        EXPECT_EQ(p.operations[Group::GetInfo].outstanding, 1u);
        EXPECT_EQ(p.operations[Group::All].outstanding, 1u);
    }
    // Within the time-out a new call finds nothing overdue.
    f.clock.Advance(7);
    f.facade->FileExists("b");
    EXPECT_TRUE(log.Texts().empty()) << log.All();
    f.clock.Advance(23);
    f.facade->FileExists("b");
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_TRUE(std::regex_match(log.Texts()[0], std::regex("Operation timeout: opId=[0-9]+, opCode=GET_INFO, "
                                                            "checkPoint=checkTimeout elapsedMs=30")))
        << log.All();
    // Only the end counts the time-out.
    EXPECT_EQ(f.facade->GetPerformance().timedOut, 0u);
    f.Release();
    slow.get();
    ASSERT_EQ(log.Texts().size(), 2u);
    EXPECT_NE(log.Texts()[1].find("opCode=GET_INFO, checkPoint=exit elapsedMs=30"), std::string::npos) << log.All();
    const FileSystemPerformance p = f.facade->GetPerformance();
    EXPECT_EQ(p.timedOut, 1u);
    EXPECT_EQ(p.operations[Group::All].outstanding, 0u);
    EXPECT_EQ(p.operations[Group::All].count, 3u);
    EXPECT_EQ(p.operations[Group::GetInfo].totalTime, 30'000u);
    // 30 ms falls in the band of 25 ms, the fourth.
    EXPECT_EQ(p.getInfoLatency.GetCounts()[3], 1u);
    EXPECT_EQ(p.allLatency.GetCounts()[3], 1u);
}

TEST(FacadeRoadTest, ACallOutlivingTheTimeoutOnTheRealClockIsReportedAtItsEnd)
{
    ActorSystem system;
    ManualSteadyClock unused;
    auto recorder = std::make_shared<FacadeRecorder>(&unused);
    ActorRef fileSystem = system.CreateActorOf("FileSystem", [&] { return new RecordingFileSystemActor(recorder); });
    MountOptions mount;
    mount.ioTimeoutMs = 8;
    recorder->Answer("GetMountOptions", mount);
    LogCapture log("FileSystem", LogLevel::Warning);
    {
        FileSystemAspects facade(FileSystemAspectParams{VolmarkV11, fileSystem, nullptr});
        EXPECT_TRUE(facade.GetTimeoutManager().IsEnabled());
        recorder->Script("FlushAll", CallScript{{}, nullptr, false, 0, 30});
        facade.FlushAll();
        EXPECT_EQ(facade.GetPerformance().timedOut, 1u);
    }
    ASSERT_FALSE(log.Texts().empty());
    EXPECT_TRUE(std::regex_search(log.Texts().back(), std::regex("opCode=FLUSH, checkPoint=exit elapsedMs=[0-9]+")))
        << log.All();
}

TEST(FacadeRoadTest, TheWatchIsOffWithoutATimeoutAndTheMountOptionsFailureReachesTheCreator)
{
    FacadeFixture f;
    EXPECT_FALSE(f.facade->GetTimeoutManager().IsEnabled());
    f.recorder->Script("GetEntry", CallScript{{}, nullptr, false, 5});
    f.facade->GetEntry("a", 0);
    // Without a registration the accounting takes its own start time on the same clock.
    EXPECT_EQ(f.facade->GetPerformance().operations[Group::GetInfo].totalTime, 5'000u);

    f.recorder->Fail("GetMountOptions", InvalidStateException("not started"));
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      FileSystemAspects(FileSystemAspectParams{VolmarkV11, f.fileSystem, nullptr});
                  }),
              "not started");
}

TEST(FacadeRoadTest, GetPerformanceCopiesTheActorsNotificationAndResolverParts)
{
    FacadeFixture f;
    FileSystemPerformance actor;
    actor.bytesRead = 999;
    actor.notifications.processed[0] = 5;
    actor.resolver.cacheHits = 6;
    f.recorder->Answer("GetPerformance", actor);
    f.facade->FlushAll();
    const FileSystemPerformance p = f.facade->GetPerformance();
    EXPECT_EQ(p.notifications.processed[0], 5u);
    EXPECT_EQ(p.resolver.cacheHits, 6u);
    EXPECT_EQ(p.bytesRead, 0u);
    EXPECT_EQ(p.operations[Group::Other].count, 1u);
}

TEST(FacadeRoadTest, AuditEventsFollowTheSettingAndTheMarksOfAClosedHandle)
{
    FacadeFixture f(FacadeFixture::Options{VolmarkV11, false, false, 0, false});
    FileHandle created;
    created.fileId = ID;
    f.recorder->Answer("Create", created);
    f.facade->Create("a", {});
    EXPECT_TRUE(f.AuditEvents().empty());
    f.facade->OnAuditConfigChanged(AuditSettingChanges{true});
    // A change of other audit settings leaves the flag as it is.
    f.facade->OnAuditConfigChanged(AuditSettingChanges{});
    f.facade->Create("a", {});
    EXPECT_EQ(f.AuditEvents(), (std::vector<std::string>{"FileCreate 1:7 /a"}));

    struct Marks
    {
        bool read, written;
        std::vector<std::string> events;
    } const cases[] = {
        {false, false, {}},
        {true, false, {"FileRead 1:7 /team/a"}},
        {false, true, {"FileWritten 1:7 /team/a"}},
        {true, true, {"FileRead 1:7 /team/a", "FileWritten 1:7 /team/a"}},
    };
    for (const Marks& c : cases)
    {
        FileHandle handle = created;
        handle.path = "team/a";
        handle.read = c.read;
        handle.written = c.written;
        f.facade->LogAuditEventOnClose(handle);
        EXPECT_EQ(f.AuditEvents(), c.events) << c.read << c.written;
    }
    f.facade->LogAuditEvent(AuditOperation::Move, ID, "x", path("y"));
    EXPECT_EQ(f.AuditEvents(), (std::vector<std::string>{"Move 1:7 /x -> /y"}));
    EXPECT_TRUE(f.recorder->CallsOf("Close").empty());
}

namespace
{
// An auditor reference that cannot take a message.
class RefusingRef : public ActorRefBase
{
public:
    void Tell(std::unique_ptr<Message>, ActorHostBase*) override { VELOR_THROW(InvalidStateException("no auditor")); }
    std::string GetName() const override { return "refusing"; }
    ActorState GetState() const override { return ActorState::STOPPED; }
};
} // namespace

TEST(FacadeRoadTest, AFailedAuditPostDoesNotFailTheChangeMadeAlready)
{
    FacadeFixture f;
    MountOptions mount;
    f.recorder->Answer("GetMountOptions", mount);
    FileSystemAspects facade(FileSystemAspectParams{VolmarkV11, f.fileSystem, std::make_shared<RefusingRef>()});
    facade.OnAuditConfigChanged(AuditSettingChanges{true});
    FileHandle created;
    created.fileId = ID;
    f.recorder->Answer("Create", created);
    f.recorder->Answer("Delete", DeleteOutcome{ID});
    LogCapture root("", LogLevel::Debug);
    EXPECT_EQ(facade.Create("a", {}).fileId, ID);
    EXPECT_NO_THROW(facade.Delete("a"));
    EXPECT_NO_THROW(facade.LogAuditEvent(AuditOperation::Pin, ID, "a", std::nullopt));
    EXPECT_EQ(root.Count("no auditor"), 3u) << root.All();
    EXPECT_EQ(f.recorder->CallsOf("Delete").size(), 1u);
    EXPECT_EQ(facade.GetPerformance().operations[Group::All].failures, 0u);
}

TEST(FacadeRoadTest, AuditTimesAreWallClockTimesUntilTheHubsTimeArrives)
{
    FacadeFixture f;
    const int64_t before = Time::Micros::SystemNow();
    f.facade->LogAuditEvent(AuditOperation::Pin, ID, "a", std::nullopt);
    const int64_t after = Time::Micros::SystemNow();
    const AuditFsEvent first = TakeAuditFsEvents(f.auditor, *f.events).back();
    // Seeded from the wall clock at construction, not counted from the process start (minutes of slack for
    // the two clocks' drift and a slow machine).
    const int64_t slack = 120'000'000;
    EXPECT_GT(static_cast<int64_t>(first.time), before - slack);
    EXPECT_LT(static_cast<int64_t>(first.time), after + slack);

    // The hub says it is a day later.
    const int64_t day = 86'400'000'000;
    f.facade->OnTimeSync(HubTimeInfo{Time::Micros::SystemNow() + day, 0});
    f.facade->LogAuditEvent(AuditOperation::Pin, ID, "a", std::nullopt);
    const AuditFsEvent later = TakeAuditFsEvents(f.auditor, *f.events).back();
    EXPECT_GT(static_cast<int64_t>(later.time), before + day - slack);
}

TEST(FacadeRoadTest, AModeChangeByLinkNeedsALinkOfTheFileOutsideTheAuditDirectory)
{
    FacadeFixture f;
    const LinkId link(Version(1, 20));
    const INodeId node(Version(1, 21));
    f.recorder->Answer("GetEntryLinkIds", std::vector<LinkId>{LinkId(Version(1, 19)), link});
    f.facade->SetUnixModeById(link, node, 0600);
    EXPECT_EQ(f.recorder->Methods(), (std::vector<std::string>{"GetAccessData", "GetEntryLinkIds", "SetUnixModeById"}));
    EXPECT_EQ(f.recorder->CallsOf("GetAccessData")[0].args, (Args{"1:20"}));
    EXPECT_EQ(f.recorder->CallsOf("SetUnixModeById")[0].args, (Args{"link 1:20", "1:21", "384"}));

    // A writable link of another file cannot change this file's mode.
    f.recorder->Clear();
    f.recorder->Answer("GetEntryLinkIds", std::vector<LinkId>{LinkId(Version(1, 19))});
    EXPECT_THROW(f.facade->SetUnixModeById(link, node, 0600), InvalidPathException);
    EXPECT_EQ(ThrownMessage([&] { f.facade->SetUnixModeById(link, node, 0600); }), "The path is invalid.");
    EXPECT_TRUE(f.recorder->CallsOf("SetUnixModeById").empty());

    // Inside the audit directory nobody changes a mode.
    f.recorder->Clear();
    ShareAccess::Access inside;
    inside.inAuditTree = true;
    f.recorder->Answer("GetAccessData", inside);
    f.facade->SetAdmin(true);
    EXPECT_EQ(ThrownMessage([&] { f.facade->SetUnixModeById(link, node, 0600); }), REFUSED);
    EXPECT_EQ(f.recorder->Methods(), (std::vector<std::string>{"GetAccessData"}));
}

TEST(FacadeRoadTest, ACallerInsideAnActorAwaitsTheFileSystemActor)
{
    FacadeFixture f;
    ActorRef script = f.system.CreateActorOf("Script", [] { return new ScriptActor(); });
    std::thread::id scriptThread;
    RunOn(script,
          [&](ScriptActor&)
          {
              scriptThread = std::this_thread::get_id();
              f.facade->GetEntry("a", 0);
              f.facade->FileExists("b");
          });
    EXPECT_EQ(f.recorder->Methods(), (std::vector<std::string>{"GetEntry", "FileExists"}));
    EXPECT_EQ(f.facade->GetPerformance().operations[Group::All].count, 2u);
}

TEST(FacadeRoadTest, LogLinesOfTheFacade)
{
    FacadeFixture f;
    LogCapture log("FileSystem", LogLevel::Trace);
    f.facade->SetAdmin(true);
    FileHandle created;
    created.fileId = ID;
    created.handle = 42;
    f.recorder->Answer("Create", created);
    f.recorder->Answer("PreHydrate", PreHydrationOutcome{ID});
    f.recorder->Answer("ReadLink", path("t"));
    EXPECT_EQ(f.facade->Create("a", {}).path, "a");
    f.facade->PreHydrate("a");
    f.facade->ReadLink("l");
    f.facade->OnAuditConfigChanged(AuditSettingChanges{false});
    for (const char* line : {"FileSystemAspects: Admin status updated to: true",
                             "FileSystemAspects::Create -> a : File id: 1:7 file handle: 42",
                             "File 1:7 pre-hydration started.", "ReadLink returned t", "AuditFsEvents: disabled"})
        EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.All();
}

TEST(FacadeRoadTest, TheFacadeEndsOnlyOnceNoCallIsInsideIt)
{
    FacadeFixture f;
    f.recorder->Script("GetEntry", CallScript{{}, nullptr, true, 0});
    std::future<void> call = std::async(std::launch::async, [&] { f.facade->GetEntry("a", 0); });
    f.recorder->WaitForCalls("GetEntry", 1);
    f.facade->SetStopped();
    std::future<void> end = std::async(std::launch::async, [&] { f.facade.reset(); });
    // The end waits for the call (never ready before the release; it may not have begun either).
    EXPECT_NE(end.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    f.Release();
    call.get();
    end.get();
    EXPECT_FALSE(f.facade);
}

TEST(FacadeRoadTest, AStopOfTheActorWhileItHoldsACallEndsTheCallAndLetsTheFacadeEnd)
{
    FacadeFixture f;
    f.recorder->Script("Write", CallScript{{}, nullptr, true, 0});
    std::future<void> call =
        std::async(std::launch::async, [&] { f.facade->Write(FileContext(), MemRange("abc", 3), 0); });
    f.recorder->WaitForCalls("Write", 1);
    f.facade->SetStopped();
    f.system.StopActor(f.fileSystem, 30);
    EXPECT_THROW(call.get(), std::exception);
    f.facade.reset();
    FacadeFixture g;
    EXPECT_NO_THROW(g.facade->FlushAll());
}
