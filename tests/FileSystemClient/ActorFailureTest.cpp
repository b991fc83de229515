// Operations of the file system actor that fail half-way: after a random walk, one more change runs with
// a fault armed (a node creation, deletion, write or truncation of the file store refused, or the metadata
// store's next commit failing), and the tree must then be the one before that change or the one after it,
// never a mixture; a change reported as done must be the one after. The actor goes on serving afterwards.

#include <gtest/gtest.h>

#include "ActorModel.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;

namespace
{
using P = FileSystem::path;

std::string Version(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

class ActorFailureTest : public ::testing::TestWithParam<VolmarkVersion>
{
};

TEST_P(ActorFailureTest, AFailingChangeLeavesTheTreeBeforeOrAfterIt)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    std::mt19937_64 random(seed);
    const std::vector<std::string> ops = {"create", "delete", "put", "truncate", "commit"};
    int failed = 0;
    for (int trial = 0; trial < 40 && !HasFailure(); ++trial)
    {
        const std::string op = ops[trial % ops.size()];
        const uint64_t walkSeed = random();
        const int warmUp = 20 + static_cast<int>(random() % 60);
        const uint64_t commitAt = 1 + random() % 2;
        if (const char* only = std::getenv("VELOR_TRIAL"); only && std::atoi(only) != trial)
            continue;
        ActorStack stack(StackOptions{.version = GetParam()});
        ActorModel model(&stack, ModelOptions{.version = GetParam(), .seed = walkSeed});
        // The actor has started (its start writes too) before any fault is armed.
        stack.Call(&FileSystemControl::IsVirtualRoot);
        for (int i = 0; i < warmUp && !HasFailure(); ++i)
        {
            const std::string step = model.Step();
            if (std::getenv("VELOR_TRACE"))
                std::cout << "  " << step << std::endl;
        }
        const std::shared_ptr<ModelNode> before = ActorModel::Clone(model.Root());
        if (op == "commit")
            stack.memEngine->FailAt(commitAt);
        else
            stack.store->Arm({op, 1, DataPathStore::Action::Fail});
        const std::string done = model.TolerantChange(op);
        stack.memEngine->FailAt(0);
        stack.store->Disarm();
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": " + op + " fault, " +
                     done + (model.Mismatch() ? " (" + model.Answer() + ")" : ""));

        if (std::getenv("VELOR_TRACE"))
            std::cout << trial << " " << op << ": " << done << (model.Mismatch() ? " (" + model.Answer() + ")" : "")
                      << std::endl;
        const std::vector<std::string> afterDifferences = model.Differences();
        if (!model.Mismatch())
        {
            // Reported as the model expected: the change is whole.
            EXPECT_TRUE(afterDifferences.empty()) << Joined(afterDifferences);
            continue;
        }
        ++failed;
        const std::shared_ptr<ModelNode> after = model.Root();
        model.SetRoot(before);
        const std::vector<std::string> beforeDifferences = model.Differences();
        EXPECT_TRUE(beforeDifferences.empty() || afterDifferences.empty())
            << "before:" << Joined(beforeDifferences) << "\nafter:" << Joined(afterDifferences);
        // The actor still serves: a new file can be made and read back.
        model.SetRoot(beforeDifferences.empty() ? before : after);
        const FileHandle h = stack.Call(&FileSystem::Create, P("after-the-fault"), FileSystem::LockingOptions());
        stack.Call(&FileSystem::Write, FileContext(h), MemRange("ok", 2), uint64_t(0));
        EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("after-the-fault"), FileSystem::GetFlags::None).size, 2u);
    }
    // Most trials hit their fault.
    if (!std::getenv("VELOR_TRIAL"))
        EXPECT_GT(failed, 10);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorFailureTest, ::testing::Values(VolmarkV10, VolmarkV11), Version);
} // namespace
