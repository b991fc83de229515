// The file system actor against a plain model of the tree: random walks of creations, writes, moves,
// deletions, links and attribute changes, over the whole volmark and over a user's view of two shares (one
// read-only) below a virtual folder. The seed is printed; VELOR_SEED repeats a run.

#include <gtest/gtest.h>

#include "ActorModel.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestSeed.h"

using namespace ClientTest;

namespace
{
using P = FileSystem::path;

std::string Version(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

class ActorModelTest : public ::testing::TestWithParam<VolmarkVersion>
{
};

TEST_P(ActorModelTest, TheWholeVolmarkFollowsTheModel)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    ActorStack stack(StackOptions{.version = GetParam()});
    ActorModel model(&stack, ModelOptions{.version = GetParam(), .seed = seed, .steps = 600, .checkEvery = 50});
    model.Run();
}

TEST_P(ActorModelTest, AViewOfTwoSharesFollowsTheModel)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    TempDir dir{"fs-actor-model"};
    std::vector<ShareAccess> shares;
    {
        ActorStack admin(StackOptions{.version = GetParam(), .dir = dir.Path()});
        for (const char* d : {"top", "top/ro", "top/rw", "other"})
            admin.Call(&FileSystem::CreateDir, P(d));
        for (const char* f : {"top/ro/f", "top/rw/g", "other/h"})
        {
            const FileHandle h = admin.Call(&FileSystem::Create, P(f), FileSystem::LockingOptions());
            admin.Call(&FileSystem::Write, FileContext(h), MemRange("data", 4), uint64_t(0));
            admin.Call(&FileSystem::Close, h);
        }
        admin.OnActor(
            [&]
            {
                shares.push_back(admin.actor->ShareOf(P("top/ro"), "ro", Permissions{Permission::Read}));
                shares.push_back(admin.actor->ShareOf(P("top/rw"), "rw", Permissions{Permission::Full}));
            });
    }
    ActorStack user(StackOptions{.version = GetParam(), .dir = dir.Path(), .shares = shares});
    ActorModel model(&user, ModelOptions{.version = GetParam(),
                                         .seed = seed,
                                         .steps = 400,
                                         .checkEvery = 50,
                                         .areas = {{"top/ro", false}, {"top/rw", true}}});
    auto top = ActorModel::MakeDir(false);
    top->isVirtual = true;
    model.Root()->children["top"] = {"top", top};
    for (const auto& [name, file, writable] :
         {std::tuple<const char*, const char*, bool>{"ro", "f", false}, {"rw", "g", true}})
    {
        auto share = ActorModel::MakeDir(writable);
        auto node = std::make_shared<ModelNode>();
        node->mode = 0100644;
        node->bytes = "data";
        node->writable = writable;
        share->children[file] = {file, node};
        top->children[name] = {name, share};
    }
    model.CompareAll();
    model.Run();
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorModelTest, ::testing::Values(VolmarkV10, VolmarkV11), Version);
} // namespace
