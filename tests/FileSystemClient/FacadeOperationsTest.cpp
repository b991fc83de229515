// Every operation of the file system facade as one row: the call the file system actor receives (method,
// prepared arguments, priority 0), the op code the time-out report names and the performance group that
// counts it (or neither, for the operations outside the watch), the trace name with the entry event's
// arguments (a flag traces as the number 0 or 1, as tuples keep it), and the audit events posted after it. The root
// point "team" is set for every row. Then every path operation on the audit directory, for members and administrators.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include "Audit/Utils/AccessCommon.h"
#include "Common/Path/FsConstants.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/EventTracer.h"
#include "FileSystemClient/FacadeFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
using path = boost::filesystem::path;
using Group = FileSystemPerformance::Group;
using Facade = FileSystemAspects;

const FileId ID(Version(1, 7));
const FileId OTHER_ID(Version(1, 8));
const FileContext CONTEXT(LinkId(Version(1, 7)), ID, 4);

FileHandle Handle()
{
    FileHandle handle;
    handle.fileId = ID;
    handle.linkId = LinkId(ID);
    handle.handle = 42;
    handle.snapshotId = 0xFFFFFFFF;
    return handle;
}

FileSystem::LockingOptions Locking()
{
    FileSystem::LockingOptions options;
    options.lockType = KeyRangeLocking::LockType::ProtectedWrite;
    options.processPath = "/bin/app";
    return options;
}

// Caller-owned buffers whose addresses the actor must receive.
char g_readMemory[16];
BasicMutableBuffer g_readBuffer(g_readMemory, sizeof g_readMemory);
const char g_data[] = "0123456789";
MutableBuffer g_attrBuffer(8);

std::string Address(const void* p)
{
    return FacadeText::Text(p);
}

struct Row
{
    std::string trace; // "" for the operations that are not traced
    std::string entry; // the entry event from the name on
    std::function<void(Facade&)> call;
    std::string method;
    Args args;
    const char* opCode; // nullptr: not watched and not counted
    Group group;
    std::any answer;
    std::vector<std::string> events;
};

std::vector<Row> Rows()
{
    const std::string ctx = "1:7@4";
    const std::string ctxTrace = "(1:7, 4)";
    const std::string handleTrace = "(1:7, 4294967295, 42)";
    FileHandle created = Handle();
    auto e = [](const std::string& text) { return std::vector<std::string>{text}; };
    return {
        // Entries by path and by id
        {"GetEntry",
         R"("GetEntry", "a", 1))",
         [](Facade& f) { f.GetEntry("a", 1); },
         "GetEntry",
         {"team/a", "1"},
         "GET_INFO",
         Group::GetInfo,
         {},
         {}},
        {"GetEntryById",
         R"("GetEntryById", )" + ctxTrace + ")",
         [](Facade& f) { f.GetEntryById(CONTEXT); },
         "GetEntryById",
         {ctx},
         "GET_INFO",
         Group::GetInfo,
         {},
         {}},
        {"Create",
         R"("Create", "a", 4, "/bin/app"))",
         [](Facade& f) { f.Create("a", Locking()); },
         "Create",
         {"team/a", "4", "/bin/app"},
         "CREATE",
         Group::Create,
         created,
         e("FileCreate 1:7 /team/a")},
        {"Open",
         R"("Open", "a", 4, "/bin/app", 0))",
         [](Facade& f) { f.Open("a", DesiredAccess::READ, Locking(), false); },
         "Open",
         {"team/a", "1", "4", "false"},
         "OPEN",
         Group::Open,
         created,
         {}},
        {"Open",
         R"("Open", "a", 4, "/bin/app", 1))",
         [](Facade& f) { f.Open("a", DesiredAccess::WRITE, Locking(), true); },
         "Open",
         {"team/a", "2", "4", "true"},
         "OPEN",
         Group::Open,
         created,
         e("FileCreate 1:7 /team/a")},
        {"Read",
         R"("Read", )" + ctxTrace + ", 8, 16)",
         [](Facade& f) { f.Read(CONTEXT, &g_readBuffer, 8); },
         "Read",
         {ctx, Address(&g_readBuffer), "8"},
         "READ",
         Group::Read,
         size_t(5),
         {}},
        {"Write",
         R"("Write", )" + ctxTrace + ", 8, 10)",
         [](Facade& f) { f.Write(CONTEXT, MemRange(g_data, 10), 8); },
         "Write",
         {ctx, Address(g_data), "10", "8"},
         "WRITE",
         Group::Write,
         {},
         {}},
        {"Close",
         R"("Close", )" + handleTrace + ")",
         [](Facade& f) { f.Close(Handle()); },
         "Close",
         {"1:7#42"},
         "CLOSE",
         Group::Other,
         {},
         {}},
        // Links and lengths: a link's target gets NFD from V8 on but never the root point
        {"CreateLink",
         R"("CreateLink", "t/x", "l"))",
         [](Facade& f) { f.CreateLink("t/x", "l"); },
         "CreateLink",
         {"t/x", "team/l"},
         "LINK",
         Group::Other,
         created,
         e("SymlinkCreate 1:7 /team/l -> /t/x")},
        {"ReadLink",
         R"("ReadLink", "l"))",
         [](Facade& f) { f.ReadLink("l"); },
         "ReadLink",
         {"team/l"},
         "LINK",
         Group::Other,
         path("t/x"),
         {}},
        {"CreateHardLink",
         R"("CreateHardLink", "e", "n"))",
         [](Facade& f) { f.CreateHardLink("e", "n"); },
         "CreateHardLink",
         {"team/e", "team/n"},
         "HARD_LINK",
         Group::Other,
         created,
         {}},
        {"SetEndOfFile",
         R"("SetEndOfFile", "a", 5))",
         [](Facade& f) { f.SetEndOfFile("a", 5); },
         "SetEndOfFile",
         {"team/a", "5"},
         "SET_EOF",
         Group::Other,
         {},
         {}},
        {"SetEndOfFileById",
         R"("SetEndOfFileById", )" + ctxTrace + ", 5)",
         [](Facade& f) { f.SetEndOfFileById(CONTEXT, 5); },
         "SetEndOfFileById",
         {ctx, "5"},
         "SET_EOF",
         Group::Other,
         {},
         {}},
        // Deletes, moves and directories
        {"Delete",
         R"("Delete", "a"))",
         [](Facade& f) { f.Delete("a"); },
         "Delete",
         {"team/a"},
         "DELETE",
         Group::Delete,
         DeleteOutcome{ID},
         e("FileDelete 1:7 /team/a")},
        {"ValidateDelete",
         R"("ValidateDelete", "a"))",
         [](Facade& f) { f.ValidateDelete("a", ID); },
         "ValidateDelete",
         {"team/a", "1:7"},
         "DELETE",
         Group::Delete,
         {},
         {}},
        {"Move",
         R"("Move", "a", "b", 1))",
         [](Facade& f) { f.Move("a", "b", true); },
         "Move",
         {"team/a", "team/b", "true"},
         "MOVE",
         Group::Move,
         MoveOutcome{ID},
         e("Move 1:7 /team/a -> /team/b")},
        {"CreateDir",
         R"("CreateDir", "d"))",
         [](Facade& f) { f.CreateDir("d"); },
         "CreateDir",
         {"team/d"},
         "DIR",
         Group::Other,
         created,
         e("DirectoryCreate 1:7 /team/d")},
        {"DeleteDir",
         R"("DeleteDir", "d"))",
         [](Facade& f) { f.DeleteDir("d"); },
         "DeleteDir",
         {"team/d"},
         "DIR",
         Group::Other,
         DeleteOutcome{ID},
         e("DirectoryDelete 1:7 /team/d")},
        {"ReadDir",
         R"("ReadDir", "d"))",
         [](Facade& f) { f.ReadDir("d"); },
         "ReadDir",
         {"team/d"},
         "DIR",
         Group::Other,
         {},
         {}},
        {"ReadDirPartial",
         R"("ReadDirPartial", "d"))",
         [](Facade& f) { f.ReadDirPartial("d", Tuple::Make(std::string("k")), 10); },
         "ReadDirPartial",
         {"team/d", Tuple::Make(std::string("k")).ToString(), "10"},
         "DIR",
         Group::Other,
         {},
         {}},
        {"IsDirEmpty",
         R"("IsDirEmpty", "d"))",
         [](Facade& f) { f.IsDirEmpty("d"); },
         "IsDirEmpty",
         {"team/d"},
         "DIR",
         Group::Other,
         {},
         {}},
        {"FileExists",
         R"("FileExists", "a"))",
         [](Facade& f) { f.FileExists("a"); },
         "FileExists",
         {"team/a"},
         "FILE_EXISTS",
         Group::Other,
         {},
         {}},
        {"DirExists",
         R"("DirExists", "d"))",
         [](Facade& f) { f.DirExists("d"); },
         "DirExists",
         {"team/d"},
         "DIR",
         Group::Other,
         {},
         {}},
        // Extended attributes: names beginning with "$" are not audited
        {"ListAttributes",
         R"("ListAttributes", "a"))",
         [](Facade& f) { f.ListAttributes("a"); },
         "ListAttributes",
         {"team/a"},
         "ATTRIBUTES",
         Group::Other,
         {},
         {}},
        {"ListAttributesById",
         R"("ListAttributesById", )" + ctxTrace + ")",
         [](Facade& f) { f.ListAttributesById(CONTEXT); },
         "ListAttributesById",
         {ctx},
         "ATTRIBUTES",
         Group::Other,
         {},
         {}},
        {"GetAttribute",
         R"("GetAttribute", "a", "user.x"))",
         [](Facade& f) {
             f.GetAttribute("a", GetAttrParams{"user.x", 0, 0}, &g_attrBuffer);
         },
         "GetAttribute",
         {"team/a", "user.x", Address(&g_attrBuffer)},
         "ATTRIBUTES",
         Group::Other,
         {},
         {}},
        {"SetAttribute",
         R"("SetAttribute", "a", "user.x", 1, 0))",
         [](Facade& f) {
             f.SetAttribute("a", SetAttrParams{"user.x", 0, 1, 0}, MemRange(g_data, 3));
         },
         "SetAttribute",
         {"team/a", "user.x", Address(g_data)},
         "ATTRIBUTES",
         Group::Other,
         SetAttrResult{ID, false},
         e("ExtendedAttributeSet 1:7 /team/a")},
        {"SetAttribute",
         R"("SetAttribute", "a", "$sys", 0, 0))",
         [](Facade& f) {
             f.SetAttribute("a", SetAttrParams{"$sys", 0, 0, 0}, MemRange(g_data, 3));
         },
         "SetAttribute",
         {"team/a", "$sys", Address(g_data)},
         "ATTRIBUTES",
         Group::Other,
         SetAttrResult{ID, true},
         {}},
        {"ValidateRemoveAttribute",
         R"("ValidateRemoveAttribute", "a"))",
         [](Facade& f) { f.ValidateRemoveAttribute("a"); },
         "ValidateRemoveAttribute",
         {"team/a"},
         "ATTRIBUTES",
         Group::Other,
         {},
         {}},
        {"RemoveAttribute",
         R"("RemoveAttribute", "a", "user.x"))",
         [](Facade& f) { f.RemoveAttribute("a", "user.x"); },
         "RemoveAttribute",
         {"team/a", "user.x"},
         "ATTRIBUTES",
         Group::Other,
         RemoveAttrOutcome{ID, false},
         e("ExtendedAttributeDelete 1:7 /team/a")},
        {"RemoveAttribute",
         R"("RemoveAttribute", "a", "$sys"))",
         [](Facade& f) { f.RemoveAttribute("a", "$sys"); },
         "RemoveAttribute",
         {"team/a", "$sys"},
         "ATTRIBUTES",
         Group::Other,
         RemoveAttrOutcome{ID, true},
         {}},
        // Times, owner and mode
        {"SetUpdateTime",
         R"("SetUpdateTime", "a", 9))",
         [](Facade& f) { f.SetUpdateTime("a", 9); },
         "SetUpdateTime",
         {"team/a", "9"},
         "METADATA",
         Group::Other,
         {},
         {}},
        {"SetUpdateTimeById",
         R"("SetUpdateTimeById", )" + ctxTrace + ", 9)",
         [](Facade& f) { f.SetUpdateTimeById(CONTEXT, 9); },
         "SetUpdateTimeById",
         {ctx, "9"},
         "METADATA",
         Group::Other,
         {},
         {}},
        {"SetUnixOwner",
         R"("SetUnixOwner", "a", 1, 2))",
         [](Facade& f) {
             f.SetUnixOwner("a", UnixPermissions::Owner{1, 2});
         },
         "SetUnixOwner",
         {"team/a", "1", "2"},
         "PERMISSIONS",
         Group::Other,
         {},
         {}},
        {"SetUnixMode",
         R"("SetUnixMode", "a", 420))",
         [](Facade& f) { f.SetUnixMode("a", 0644); },
         "SetUnixMode",
         {"team/a", "420"},
         "PERMISSIONS",
         Group::Other,
         {},
         {}},
        {"GetEntryLinkIds",
         R"("GetEntryLinkIds", "1:7"))",
         [](Facade& f) { f.GetEntryLinkIds(ID); },
         "GetEntryLinkIds",
         {"1:7"},
         "GET_INFO",
         Group::GetInfo,
         {},
         {}},
        // Byte-range locks and flushes
        {"LockByteRange",
         R"("LockByteRange", )" + handleTrace + ", 3, 4)",
         [](Facade& f) {
             f.LockByteRange(LockFileParams{Handle(), 3, 4, false, KeyRangeLocking::LockType::Nil});
         },
         "LockByteRange",
         {"1:7#42", "3", "4"},
         "LOCK",
         Group::Lock,
         true,
         {}},
        {"UnlockByteRange",
         R"("UnlockByteRange", )" + handleTrace + ", 3, 4)",
         [](Facade& f) {
             f.UnlockByteRange(UnlockFileParams{Handle(), UnlockFileParams::ByteRange{3, 4}});
         },
         "UnlockByteRange",
         {"1:7#42", "3"},
         "LOCK",
         Group::Lock,
         {},
         {}},
        {"UnlockByteRange",
         R"("UnlockByteRange", )" + handleTrace + ", 0, 0)",
         [](Facade& f) {
             f.UnlockByteRange(UnlockFileParams{Handle(), std::nullopt});
         },
         "UnlockByteRange",
         {"1:7#42", "all"},
         "LOCK",
         Group::Lock,
         {},
         {}},
        {"Flush",
         R"("Flush", )" + handleTrace + ")",
         [](Facade& f) { f.Flush(Handle()); },
         "Flush",
         {"1:7#42"},
         "FLUSH",
         Group::Other,
         {},
         {}},
        // Pinning and pre-hydration: the root path is unpinned as the volmark's own root
        {"Pin",
         R"("Pin", "a"))",
         [](Facade& f) { f.Pin("a"); },
         "Pin",
         {"team/a"},
         "PIN",
         Group::Other,
         PinningOutcome{ID},
         e("Pin 1:7 /team/a")},
        {"Unpin",
         R"("Unpin", "a"))",
         [](Facade& f) { f.Unpin("a"); },
         "Unpin",
         {"team/a"},
         "PIN",
         Group::Other,
         PinningOutcome{ID},
         e("Unpin 1:7 /team/a")},
        {"Unpin",
         R"("Unpin", "/"))",
         [](Facade& f) { f.Unpin("/"); },
         "Unpin",
         {"/"},
         "PIN",
         Group::Other,
         PinningOutcome{ID},
         e("Unpin 1:7 /")},
        {"IsPinned",
         R"("IsPinned", "a"))",
         [](Facade& f) { f.IsPinned("a"); },
         "IsPinned",
         {"team/a"},
         "PIN",
         Group::Other,
         {},
         {}},
        {"IsInSubtree",
         R"("IsInSubtree"))",
         [](Facade& f) { f.IsInSubtree(OTHER_ID, ID); },
         "IsInSubtree",
         {"1:8", "1:7"},
         "PIN",
         Group::Other,
         {},
         {}},
        {"PreHydrate",
         R"("PreHydrate"))",
         [](Facade& f) { f.PreHydrate("a"); },
         "PreHydrate",
         {"team/a"},
         "PREHYDRATE",
         Group::Other,
         PreHydrationOutcome{ID},
         e("PreHydrate 1:7 /team/a")},
        // Lookups by id and status queries
        {"GetEntryByIdOptionallyDecrypted",
         R"("GetEntryByIdOptionallyDecrypted"))",
         [](Facade& f) { f.GetEntryByIdOptionallyDecrypted(CONTEXT); },
         "GetEntryByIdOptionallyDecrypted",
         {ctx},
         "GET_INFO",
         Group::GetInfo,
         {},
         {}},
        {"GetEntryWithParentIdHint",
         R"("GetEntryWithParentIdHint"))",
         [](Facade& f) {
             f.GetEntryWithParentIdHint(GetEntryHintParams{OTHER_ID, ID, "n", true});
         },
         "GetEntryWithParentIdHint",
         {"1:8", "1:7", "n", "true"},
         "GET_INFO",
         Group::GetInfo,
         {},
         {}},
        {"IsExternalFile",
         R"("IsExternalFile"))",
         [](Facade& f) { f.IsExternalFile("a", 3); },
         "IsExternalFile",
         {"team/a", "3"},
         "GET_INFO",
         Group::GetInfo,
         {},
         {}},
        {"GetDirectLink",
         R"("GetDirectLink", "a"))",
         [](Facade& f) { f.GetDirectLink("a", 1); },
         "GetDirectLink",
         {"team/a", "1"},
         nullptr,
         Group::Other,
         {},
         {}},
        {"GetRemoteUploadState",
         R"("GetRemoteUploadState"))",
         [](Facade& f) { f.GetRemoteUploadState("a"); },
         "GetRemoteUploadState",
         {"team/a"},
         nullptr,
         Group::Other,
         {},
         {}},
        {"GetEntriesState",
         R"("GetEntriesState"))",
         [](Facade& f) {
             f.GetEntriesState({"a", "b/c"});
         },
         "GetEntriesState",
         {"team/a,team/b/c"},
         nullptr,
         Group::Other,
         {},
         {}},
        {"GetEntryPath",
         R"("GetEntryPath"))",
         [](Facade& f) { f.GetEntryPath(ID, 4); },
         "GetEntryPath",
         {"1:7", "4"},
         nullptr,
         Group::Other,
         path("team/a"),
         {}},
        // The volume and the service
        {"GetSize", R"("GetSize"))", [](Facade& f) { f.GetSize(); }, "GetSize", {}, "METADATA", Group::Other, {}, {}},
        {"GetLimits",
         R"("GetLimits"))",
         [](Facade& f) { f.GetLimits(); },
         "GetLimits",
         {},
         "OTHER",
         Group::Other,
         {},
         {}},
        {"GetParams",
         R"("GetParams"))",
         [](Facade& f) { f.GetParams(); },
         "GetParams",
         {},
         "OTHER",
         Group::Other,
         {},
         {}},
        {"GetStatistics",
         R"("GetStatistics"))",
         [](Facade& f) { f.GetStatistics(); },
         "GetStatistics",
         {},
         "OTHER",
         Group::Other,
         {},
         {}},
        {"GetPerformance",
         R"("GetPerformance"))",
         [](Facade& f) { f.GetPerformance(); },
         "GetPerformance",
         {},
         nullptr,
         Group::Other,
         {},
         {}},
        {"FlushAll", R"("FlushAll"))", [](Facade& f) { f.FlushAll(); }, "FlushAll", {}, "FLUSH", Group::Other, {}, {}},
        {"SyncAll", R"("SyncAll"))", [](Facade& f) { f.SyncAll(); }, "SyncAll", {}, "SYNC", Group::Other, {}, {}},
        {"Sync",
         R"("Sync", "[ 1:7 <nil>]"))",
         [](Facade& f) {
             f.Sync({ID, FileId()});
         },
         "Sync",
         {"[ 1:7 <nil>]"},
         "SYNC",
         Group::Other,
         {},
         {}},
        {"SyncFolder",
         R"("SyncFolder"))",
         [](Facade& f) { f.SyncFolder(ID, FileSystem::Pull); },
         "SyncFolder",
         {"1:7", "1"},
         "SYNC",
         Group::Other,
         {},
         {}},
        {"SuspendSync",
         R"("SuspendSync"))",
         [](Facade& f) { f.SuspendSync(); },
         "SuspendSync",
         {},
         "SYNC",
         Group::Other,
         {},
         {}},
        {"ResumeSync",
         R"("ResumeSync"))",
         [](Facade& f) { f.ResumeSync(); },
         "ResumeSync",
         {},
         "SYNC",
         Group::Other,
         {},
         {}},
        {"GetPinnedRootIds",
         R"("GetPinnedRootIds"))",
         [](Facade& f) { f.GetPinnedRootIds(); },
         "GetPinnedRootIds",
         {},
         "PIN",
         Group::Other,
         {},
         {}},
        {"GetPinnedRootsInfo",
         R"("GetPinnedRootsInfo"))",
         [](Facade& f) { f.GetPinnedRootsInfo(); },
         "GetPinnedRootsInfo",
         {},
         "PIN",
         Group::Other,
         {},
         {}},
        {"GetPreHydrationRoots",
         R"("GetPreHydrationRoots"))",
         [](Facade& f) { f.GetPreHydrationRoots(); },
         "GetPreHydrationRoots",
         {},
         "PREHYDRATE",
         Group::Other,
         {},
         {}},
        // External files: watched and counted, neither profiled nor traced
        {"",
         "",
         [](Facade& f) { f.CreateSingleObjectFile("x", "store", "object", std::nullopt); },
         "CreateSingleObjectFile",
         {"team/x", "store", "object", "none"},
         "CREATE",
         Group::Create,
         {},
         {}},
        {"",
         "",
         [](Facade& f) { f.GetExternalFileInfoById(ID); },
         "GetExternalFileInfoById",
         {"1:7"},
         "GET_INFO",
         Group::GetInfo,
         {},
         {}},
        {"",
         "",
         [](Facade& f) { f.GetExternalFileInfo("x"); },
         "GetExternalFileInfo",
         {"team/x"},
         "GET_INFO",
         Group::GetInfo,
         {},
         {}},
        {"",
         "",
         [](Facade& f) { f.CreateHttpFile("x", "https://h/o", 12); },
         "CreateHttpFile",
         {"team/x", "https://h/o", "12"},
         "CREATE",
         Group::Create,
         {},
         {}},
        {"",
         "",
         [](Facade& f) { f.UpdateHttpFileUrl("x", "https://h/p", std::nullopt); },
         "UpdateHttpFileUrl",
         {"team/x", "https://h/p", "none"},
         "METADATA",
         Group::Other,
         {},
         {}},
    };
}

// The entry events of one dump, from the name on ("\"GetEntry\", \"a\", 1)"), and whether the name's exit
// event follows.
struct Traced
{
    std::vector<std::string> entries;
    std::vector<std::string> exits;
};

Traced DrainTrace(EventTracer* tracer)
{
    std::ostringstream dump;
    tracer->DumpEvents(dump);
    Traced traced;
    std::istringstream lines(dump.str());
    for (std::string line; std::getline(lines, line);)
    {
        // "<time> (UTC) (<micros>, <call id>, "<name>"...": the text from the name's quote on.
        const size_t name = line.find('"');
        if (line.find(" (UTC) ") == std::string::npos || name == std::string::npos)
            continue;
        const std::string rest = line.substr(name);
        (rest.find(" exited\"") != std::string::npos ? traced.exits : traced.entries).push_back(rest);
    }
    return traced;
}

class TracingOn
{
public:
    TracingOn() : m_tracer(GetEventTracer("fs"))
    {
        Singleton<EventTracerManager>::Instance().EnableTracing();
        m_tracer->Start();
        DrainTrace(m_tracer);
    }
    ~TracingOn() { Singleton<EventTracerManager>::Instance().DisableTracing(); }
    EventTracer* Get() const { return m_tracer; }

private:
    EventTracer* m_tracer;
};
} // namespace

TEST(FacadeOperationsTest, EveryOperationReachesTheActorAndIsWatchedCountedTracedAndAudited)
{
    TracingOn tracing;
    // Every watched call runs 10 ms on the injected clock, past the time-out of 8 ms, so that its end
    // reports it with its op code.
    FacadeFixture f(FacadeFixture::Options{VolmarkV11, false, false, 8, true});
    f.facade->OnRootPointChanged("team");
    LogCapture log("FileSystem", LogLevel::Warning);
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.method + " " + row.entry);
        const FileSystemPerformance before = f.facade->GetPerformance();
        f.recorder->Clear();
        log.Clear();
        f.recorder->Script(row.method, CallScript{row.answer, nullptr, false, 10});
        DrainTrace(tracing.Get());

        row.call(*f.facade);

        const std::vector<CallRecord> calls = f.recorder->CallsOf(row.method);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, row.args);
        EXPECT_EQ(calls[0].priority, MessagePriority::Normal);
        EXPECT_NE(calls[0].thread, std::this_thread::get_id());

        const Traced traced = DrainTrace(tracing.Get());
        if (row.trace.empty())
        {
            EXPECT_TRUE(traced.entries.empty() && traced.exits.empty());
        }
        else
        {
            ASSERT_EQ(traced.entries.size(), 1u);
            EXPECT_EQ(traced.entries[0], row.entry);
            ASSERT_EQ(traced.exits.size(), 1u);
            EXPECT_EQ(traced.exits[0].rfind("\"" + row.trace + " exited\", ", 0), 0u) << traced.exits[0];
        }

        const FileSystemPerformance after = f.facade->GetPerformance();
        const auto counted = [&](Group g) { return after.operations[g].count - before.operations[g].count; };
        if (row.opCode)
        {
            const std::vector<std::string> warnings = log.Texts();
            ASSERT_EQ(warnings.size(), 1u) << log.All();
            EXPECT_TRUE(std::regex_match(
                warnings[0], std::regex("Operation timeout: opId=[0-9]+, opCode=" + std::string(row.opCode) +
                                        ", checkPoint=exit elapsedMs=10")))
                << warnings[0];
            EXPECT_EQ(counted(Group::All), 1u);
            EXPECT_EQ(counted(row.group), 1u);
            EXPECT_EQ(after.operations[Group::All].totalTime - before.operations[Group::All].totalTime, 10'000u);
            EXPECT_EQ(after.timedOut - before.timedOut, 1u);
        }
        else
        {
            EXPECT_TRUE(log.Texts().empty()) << log.All();
            EXPECT_EQ(counted(Group::All), 0u);
        }
        EXPECT_EQ(f.AuditEvents(), row.events);
    }
}

TEST(FacadeOperationsTest, AStoppedFacadeRefusesEveryOperationBeforeTheActor)
{
    TracingOn tracing;
    FacadeFixture f;
    f.facade->SetStopped();
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.method + " " + row.entry);
        DrainTrace(tracing.Get());
        EXPECT_EQ(ThrownMessage([&] { row.call(*f.facade); }), "FileSystemAspects IO was already stopped.");
        // The exit event is still recorded.
        if (!row.trace.empty())
            EXPECT_EQ(DrainTrace(tracing.Get()).exits.size(), 1u);
    }
    EXPECT_EQ(ThrownMessage([&] { f.facade->SetUnixModeById(LinkId(ID), ID, 0644); }),
              "FileSystemAspects IO was already stopped.");
    EXPECT_TRUE(f.recorder->Calls().empty());
    // The hooks that make no actor call still work: events of changes made before the stop reach the trail.
    f.facade->LogAuditEvent(AuditOperation::FileDelete, ID, "/a", std::nullopt);
    EXPECT_EQ(f.AuditEvents(), (std::vector<std::string>{"FileDelete 1:7 /a"}));
}
