// The file system actor killed with SIGKILL on LMDB (one file of bytes per node) and reopened. A child
// runs the model walk and reports each step it finished; it is killed between two steps, or inside one
// when the file store is about to create a node, delete one, write or truncate. The parent replays the
// walk on a memory stack: the reopened tree is the one after the last reported step, or the one after the
// step in flight; a name the kill left without its node exists for no lookup, listing or existence check
// and is deletable, and new files get ids nothing in the volmark has.

#include <csignal>
#include <cstdlib>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "ActorModel.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;

namespace
{
using P = FileSystem::path;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The walk of one child: `killStep` is the step run tolerantly with the kill armed for `kind` (or the
// process kills itself before it, kind "between").
std::string RunStep(ActorModel* model, int step, int killStep, const std::string& kind)
{
    if (step == killStep && kind != "between")
        return model->TolerantChange(kind);
    return model->Step();
}

VELOR_TEST_CHILD(FsActorWalk)
{
    const VolmarkVersion version = static_cast<VolmarkVersion>(std::atoi(Env("VELOR_FS_VERSION").c_str()));
    const int killStep = std::atoi(Env("VELOR_FS_KILL_STEP").c_str());
    const std::string kind = Env("VELOR_FS_KILL");
    ActorStack stack(StackOptions{.version = version, .dir = boost::filesystem::path(Env("VELOR_FS_DIR"))});
    stack.Call(&FileSystemControl::IsVirtualRoot);
    ActorModel model(
        &stack, ModelOptions{.version = version, .seed = std::strtoull(Env("VELOR_FS_SEED").c_str(), nullptr, 10)});
    for (int step = 1; step < 10000; ++step)
    {
        if (step == killStep)
        {
            if (kind == "between")
                ::kill(::getpid(), SIGKILL);
            stack.store->Arm({kind, 1, DataPathStore::Action::Kill});
        }
        RunStep(&model, step, killStep, kind);
        ReportToParent(std::to_string(step));
    }
    return 0;
}

std::string Version(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

// Every entry below `p` (file ids and paths), listing what the actor shows.
void Collect(ActorStack* stack, const std::string& p, std::vector<std::pair<std::string, FsEntry>>* out)
{
    for (const FsEntry& e : stack->Call(&FileSystem::ReadDir, P(p)))
    {
        const std::string child = p.empty() ? e.name : p + "/" + e.name;
        out->push_back({child, e});
        if (e.type == FsEntry::Dir)
            Collect(stack, child, out);
    }
}

class ActorCrashTest : public ::testing::TestWithParam<VolmarkVersion>
{
};

TEST_P(ActorCrashTest, AKilledActorReopensWithTheTreeOfAReportedStepOrTheOneInFlight)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    std::mt19937_64 random(seed);
    const std::vector<std::string> kinds = {"between", "create", "delete", "put", "truncate"};
    for (size_t trial = 0; trial < kinds.size() && !HasFailure(); ++trial)
    {
        const std::string kind = kinds[trial];
        const uint64_t walkSeed = random();
        const int killStep = 40 + static_cast<int>(random() % 120);
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": kill " + kind +
                     " at step " + std::to_string(killStep));
        TempDir dir{"fs-actor-crash"};
        int reported = 0;
        {
            ChildProcess child("FsActorWalk",
                               {"VELOR_FS_DIR=" + dir.Path().string(), "VELOR_FS_VERSION=" + std::to_string(GetParam()),
                                "VELOR_FS_SEED=" + std::to_string(walkSeed),
                                "VELOR_FS_KILL_STEP=" + std::to_string(killStep), "VELOR_FS_KILL=" + kind});
            for (const std::string& line : child.Drain(std::chrono::seconds(120)))
                reported = std::max(reported, std::atoi(line.c_str()));
            const std::optional<int> status = child.Wait(std::chrono::seconds(1));
            ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "the child was not killed";
        }
        ASSERT_GE(reported, killStep - 1);

        // The walk again, in memory: the tree after the last reported step, and after the one in flight.
        ActorStack replay(StackOptions{.version = GetParam()});
        ActorModel model(&replay, ModelOptions{.version = GetParam(), .seed = walkSeed});
        for (int step = 1; step <= reported; ++step)
            RunStep(&model, step, killStep, kind);
        const std::shared_ptr<ModelNode> reportedTree = ActorModel::Clone(model.Root());
        model.SetTolerant(true);
        const std::string inFlight = RunStep(&model, reported + 1, killStep, kind);
        const std::shared_ptr<ModelNode> inFlightTree = model.Root();
        SCOPED_TRACE("in flight: " + inFlight);
        if (std::getenv("VELOR_TRACE"))
            std::cout << kind << " at " << killStep << ": reported " << reported << ", in flight " << inFlight
                      << std::endl;

        ActorStack reopened(StackOptions{.version = GetParam(), .dir = dir.Path()});
        ActorModel check(&reopened, ModelOptions{.version = GetParam()});
        std::vector<std::pair<std::string, FsEntry>> entries;
        Collect(&reopened, "", &entries);
        // A name whose node the kill kept from being made is deletable, and then the tree is the old one.
        std::vector<std::string> nodeless;
        for (const auto& [p, e] : entries)
            if (ThrownMessage([&] { reopened.Call(&FileSystem::GetEntry, P(p), FileSystem::GetFlags::None); }) !=
                NOTHING_THROWN)
                nodeless.push_back(p);
        // A listing leaves such a name out: the name the step in flight made is asked for by itself.
        std::istringstream words(inFlight);
        std::string verb, made;
        words >> verb >> made;
        if ((verb == "create" || verb == "mkdir" || verb == "symlink" || verb == "open") &&
            ThrownMessage([&] { reopened.Call(&FileSystemInternal::GetEntryId, P(made), false); }) == NOTHING_THROWN &&
            ThrownMessage([&] { reopened.Call(&FileSystem::GetEntry, P(made), FileSystem::GetFlags::None); }) !=
                NOTHING_THROWN &&
            std::find(nodeless.begin(), nodeless.end(), made) == nodeless.end())
            nodeless.push_back(made);
        EXPECT_LE(nodeless.size(), 1u) << Joined(nodeless);
        if (std::getenv("VELOR_TRACE"))
            std::cout << "  " << entries.size() << " entries, nodeless:" << Joined(nodeless) << std::endl;
        for (const std::string& p : nodeless)
        {
            // As the listings, the existence checks pass such a name over.
            EXPECT_FALSE(reopened.Call(&FileSystem::FileExists, P(p))) << p;
            EXPECT_FALSE(reopened.Call(&FileSystem::DirExists, P(p))) << p;
            const bool dir = reopened.Call(&FileSystemInternal::GetEntryType, P(p), false) == FsEntry::Dir;
            EXPECT_EQ(ThrownMessage(
                          [&]
                          {
                              if (dir)
                                  reopened.Call(&FileSystem::DeleteDir, P(p));
                              else
                                  reopened.Call(&FileSystem::Delete, P(p));
                          }),
                      NOTHING_THROWN)
                << p;
            EXPECT_EQ(ThrownMessage([&] { reopened.Call(&FileSystemInternal::GetEntryId, P(p), false); }),
                      "The path is invalid.")
                << p;
        }

        check.SetRoot(ActorModel::Clone(reportedTree));
        const std::vector<std::string> fromReported = check.Differences();
        check.SetRoot(ActorModel::Clone(inFlightTree));
        const std::vector<std::string> fromInFlight = check.Differences();
        EXPECT_TRUE(fromReported.empty() || fromInFlight.empty())
            << "against the last reported step:" << Joined(fromReported)
            << "\nagainst the step in flight:" << Joined(fromInFlight);

        // New files get ids no entry had before the kill.
        std::set<FileId> ids;
        for (const auto& [p, e] : entries)
            ids.insert(e.id);
        for (int i = 0; i < 5; ++i)
        {
            const FileHandle h =
                reopened.Call(&FileSystem::Create, P("new-" + std::to_string(i)), FileSystem::LockingOptions());
            EXPECT_TRUE(ids.insert(h.fileId).second) << Text(h.fileId) << " repeats";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorCrashTest, ::testing::Values(VolmarkV10, VolmarkV11), Version);
} // namespace
