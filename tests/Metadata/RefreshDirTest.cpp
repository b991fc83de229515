// "RefreshDir" hands the directory to the hub's "GetDirRecursive" with no node limit and one directory,
// keeping the caller's limits and version, and answers nothing itself. The context records the calls.

#include <gtest/gtest.h>

#include "Common/FileId/FileId.h"
#include "Metadata/FileSystemStoredProcs.h"

namespace
{
class RecordingContext : public MetaStoreProcContext
{
public:
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery*) override { return nullptr; }
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() override { return nullptr; }
    void Commit(std::shared_ptr<TupleWriteBatch>) override { ++writes; }
    TupleKeyStore* GetKeyStore() const override { return nullptr; }
    void SetScalarResult(Tuple&&) override { ++answers; }
    ProcDataResultStatus AddDataResult(const TupleRange&, const ConstTuple&, TupleIterator*, bool, bool) override
    {
        ++answers;
        return {};
    }
    void SetCursor(const Tuple&) override { ++answers; }
    void Reserve(const ConstTuple&, const ConstTuple&) override {}
    RemoteMetaStoreProcResult InvokeAndApply(const ProcParams& params) override
    {
        applied.push_back(params);
        return {};
    }
    MetaStoreProcResult InvokeProc(const ProcParams&) override { return {}; }
    uint64_t GetSize() const override { return 0; }
    bool IsTimedOut() const override { return false; }

    std::vector<ProcParams> applied;
    int answers = 0;
    int writes = 0;
};
} // namespace

TEST(RefreshDirTest, FetchesTheOneDirectoryFromTheHubAndAnswersNothing)
{
    const FileId dir(Version(NodeId(4), 77));
    const ProcParams call(FileSystemStoredProcs::RefreshDirProcName, Tuple::Make<Tuple::Adaptive>(uint32_t(9), dir),
                          Tuple(), 1234, 56, Version(NodeId(2), 3));
    RecordingContext context;
    FileSystemStoredProcs::RefreshDirStoredProc(&context, call);
    ASSERT_EQ(context.applied.size(), 1u);
    const ProcParams& sent = context.applied.front();
    EXPECT_EQ(sent.name, "GetDirRecursive");
    ASSERT_EQ(sent.first.ElementCount(), 4u);
    EXPECT_EQ(sent.first.Get(0).ScalarAsUint64(), 9u);
    EXPECT_EQ(FileId::FromTupleElement(sent.first.Get(1)), dir);
    EXPECT_EQ(sent.first.Get(2).GetType(), TupleElementType::UInt32);
    EXPECT_EQ(sent.first.Get(2).ScalarAsUint64(), 0xFFFFFFFFu) << "no node limit";
    EXPECT_EQ(sent.first.Get(3).ScalarAsUint64(), 1u) << "one directory";
    EXPECT_EQ(sent.maxSize, 1234u);
    EXPECT_EQ(sent.maxKeys, 56u);
    EXPECT_EQ(sent.version, call.version);
    EXPECT_EQ(context.answers, 0);
    EXPECT_EQ(context.writes, 0) << "the context applies the hub's answer, not the procedure";
}
