// The file system facade under ThreadSanitizer: 64 threads read, write, look up and create (a quarter of the
// lookups fail in the actor) and ask for the states of path lists while others flip the root point, the administrator
// flag and the audit setting, hand in hub times and copy the performance record. The file system and the auditor answer
// inline on the calling thread, so every synchronisation the check sees is the facade's own, and the time-out
// of 1 ms keeps the watch's checks and reports running among the calls. At the end no operation is
// outstanding, each group's completed and failed calls add up to the calls made, the byte totals are exact,
// and every path list reached the actor under one root point.
// Exit code 0 when the counts add up; ThreadSanitizer's own reports fail the run through its exit code.

#include <atomic>
#include <cstdio>
#include <thread>
#include <typeinfo>
#include <vector>

#include <Poco/Logger.h>

#include "Actors/MethodCallMessage.h"
#include "Actors/Query.h"
#include "Audit/AuditorBase.h"
#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemAspects.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "TestSupport/NotImplementedFileSystem.h"

namespace
{
constexpr int WORKERS = 64;
constexpr int ROUNDS = 150;
constexpr size_t READ_SIZE = 7;

// The calls the facade makes here; anything else is refused.
class InlineFileSystem : public NotImplementedFileSystemOf<>,
                         public NotImplementedFileSystemControlOf<>,
                         public NotImplementedFileSystemExtended
{
public:
    using path = FileSystem::path;

    FsEntry GetEntry(const path& p, GetFlags::Type) override
    {
        if (p.filename() == "fail")
            VELOR_THROW(InvalidArgumentException("no such entry"));
        FsEntry entry;
        entry.name = p.filename().string();
        return entry;
    }
    size_t Read(const FileContext&, BasicMutableBuffer* destination, uint64_t) override
    {
        std::fill_n(destination->MutableData(), READ_SIZE, 'r');
        return READ_SIZE;
    }
    void Write(const FileContext&, MemRange data, uint64_t) override { written += data.Size(); }
    FileHandle Create(const path&, const LockingOptions&) override
    {
        FileHandle handle;
        handle.fileId = FileId(Version(1, 1));
        handle.handle = FileHandle::NewHandleId();
        return handle;
    }
    FileSystemPerformance GetPerformance() override { return {}; }
    MountOptions GetMountOptions() const override
    {
        MountOptions options;
        options.ioTimeoutMs = 1;
        return options;
    }

    // The paths of one list all get the same root point, also while it changes.
    std::vector<FsEntryState> GetEntriesState(const std::vector<path>& paths) override
    {
        for (const path& p : paths)
            if ((p.string().rfind("team/", 0) == 0) != (paths[0].string().rfind("team/", 0) == 0))
                mixedLists.fetch_add(1);
        return std::vector<FsEntryState>(paths.size());
    }

    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> mixedLists{0};
};

class CountingAuditor : public AuditorBase
{
public:
    void Put(AuditFsEvent event) const override
    {
        if (event.operation.type == AuditOperation::FileCreate)
            creates.fetch_add(1);
    }
    void RegisterAuditSettingsObserver(AuditSettingsObserver) override {}
    void DeregisterAuditSettingsObserver(AuditSettingsObserver) override {}
    mutable std::atomic<uint64_t> creates{0};
};

// A reference whose calls run at once on the telling thread, answered or rejected as an actor would.
template <class... Interfaces> class InlineRef : public ActorRefBase
{
public:
    template <class Target> explicit InlineRef(Target* target) : m_targets(static_cast<Interfaces*>(target)...) {}

    void Tell(std::unique_ptr<Message> message, ActorHostBase*) override
    {
        auto* query = dynamic_cast<QueryBase*>(message.get());
        std::unique_ptr<Message> question = query->GetQuestion();
        auto* call = dynamic_cast<MethodCallBase*>(question.get());
        try
        {
            std::unique_ptr<Message> reply;
            (Try<Interfaces>(call, &reply) || ...);
            if (!reply)
                throw std::logic_error("no such interface");
            query->Answer(std::move(reply), nullptr);
        }
        catch (...)
        {
            query->Reject(std::current_exception());
        }
    }
    std::string GetName() const override { return "inline"; }
    ActorState GetState() const override { return ActorState::RUNNING; }

private:
    template <class I> bool Try(MethodCallBase* call, std::unique_ptr<Message>* reply)
    {
        if (call->GetInterface() != typeid(I))
            return false;
        *reply = static_cast<MethodCall<I>*>(call)->CallMethod(std::get<I*>(m_targets));
        return true;
    }

    std::tuple<Interfaces*...> m_targets;
};

bool Check(bool condition, const char* what)
{
    if (!condition)
        std::fprintf(stderr, "FacadeRace: %s\n", what);
    return condition;
}
} // namespace

int main()
{
    // The time-out warnings of 1 ms would fill the output.
    Poco::Logger::root().setLevel(Poco::Message::PRIO_FATAL);
    InlineFileSystem fileSystem;
    CountingAuditor auditor;
    auto fileSystemRef = std::make_shared<InlineRef<FileSystem, FileSystemControl, FileSystemExtended>>(&fileSystem);
    auto auditorRef = std::make_shared<InlineRef<AuditorBase>>(&auditor);
    std::atomic<uint64_t> reads{0}, writes{0}, lookups{0}, failedLookups{0}, creates{0}, written{0};
    {
        FileSystemAspects facade(
            FileSystemAspectParams{VolmarkV11, fileSystemRef, auditorRef, DefaultMonotonicClockBuilder, false, true});
        facade.OnAuditConfigChanged(AuditSettingChanges{true});
        std::atomic<bool> done{false};
        std::vector<std::thread> flippers;
        flippers.emplace_back(
            [&]
            {
                for (int i = 0; !done.load(); ++i)
                {
                    facade.OnRootPointChanged(i % 2 ? "team" : "");
                    facade.SetAdmin(i % 3 == 0);
                    facade.OnAuditConfigChanged(AuditSettingChanges{i % 5 != 0});
                    facade.OnAuditConfigChanged(AuditSettingChanges{true});
                }
            });
        flippers.emplace_back(
            [&]
            {
                for (int64_t i = 0; !done.load(); ++i)
                {
                    facade.OnTimeSync(HubTimeInfo{1'700'000'000'000'000 + i, i % 7});
                    const FileSystemPerformance copy = facade.GetPerformance();
                    (void)copy;
                }
            });
        std::vector<std::thread> workers;
        for (int w = 0; w < WORKERS; ++w)
            workers.emplace_back(
                [&, w]
                {
                    char memory[READ_SIZE];
                    BasicMutableBuffer buffer(memory, sizeof memory);
                    const std::string data(static_cast<size_t>(w % 9 + 1), 'w');
                    for (int round = 0; round < ROUNDS; ++round)
                    {
                        facade.Read(FileContext(), &buffer, 0);
                        ++reads;
                        facade.Write(FileContext(), MemRange(data.data(), data.size()), 0);
                        ++writes;
                        written += data.size();
                        try
                        {
                            facade.GetEntry(round % 4 == 0 ? "d/fail" : "d/file", 0);
                        }
                        catch (const InvalidArgumentException&)
                        {
                            ++failedLookups;
                        }
                        ++lookups;
                        if (round % 10 == 5)
                            facade.GetEntriesState({"a", "b", "c", "d"});
                        if (round % 10 == 0)
                        {
                            facade.Create("d/new", {});
                            ++creates;
                        }
                    }
                });
        for (std::thread& t : workers)
            t.join();
        done = true;
        for (std::thread& t : flippers)
            t.join();

        using G = FileSystemPerformance::Group;
        const FileSystemPerformance p = facade.GetPerformance();
        bool ok = true;
        for (size_t g = 0; g < G::GroupCount; ++g)
            ok &= Check(p.operations[g].outstanding == 0, "an operation is still outstanding");
        ok &= Check(p.operations[G::Read].count == reads && p.operations[G::Read].failures == 0, "reads");
        ok &= Check(p.operations[G::Write].count == writes && p.operations[G::Write].failures == 0, "writes");
        ok &= Check(p.operations[G::GetInfo].count + p.operations[G::GetInfo].failures == lookups &&
                        p.operations[G::GetInfo].failures == failedLookups,
                    "lookups");
        ok &= Check(p.operations[G::Create].count == creates, "creates");
        ok &= Check(p.operations[G::All].count + p.operations[G::All].failures == reads + writes + lookups + creates,
                    "all operations");
        ok &= Check(p.bytesRead == reads * READ_SIZE, "bytes read");
        ok &= Check(fileSystem.mixedLists == 0, "a list of paths with two root points");
        ok &= Check(p.bytesWritten == written && fileSystem.written == written, "bytes written");
        // The setting flips meanwhile: never more creates audited than made.
        ok &= Check(auditor.creates <= creates, "audited creates");
        if (!ok)
            return 1;
    }
    std::printf("FacadeRace: %d threads, %d rounds each: counts add up\n", WORKERS, ROUNDS);
    return 0;
}
