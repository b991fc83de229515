#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "MetaStore/Common/SyncStore.h"
#include "Metadata/MetadataExceptions.h"
#include "Sdk/DataStoresManager.h"

namespace
{
constexpr auto A = Tuple::Adaptive;
const Uuid KEY = ToUuid("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

// The hub's procedure answering a fixed result and recording the cursor tuples it was sent.
struct Hub
{
    Tuple answer;
    std::vector<Tuple> cursors;
};

class HubActor : public CallableActor<SyncStore>
{
public:
    explicit HubActor(Hub* hub) : m_hub(hub) {}
    FetchResult FetchData(const FetchQuery&) override { return {}; }
    ApplyDataResult ApplyData(StageKeyRangeData*, const StageStoreTime&) override { return {}; }
    StageProcResult InvokeStageProc(const ProcParams& params) override
    {
        m_hub->cursors.push_back(params.second);
        return {m_hub->answer, {}, {}, {}};
    }

private:
    Hub* m_hub;
};

Tuple Result(const Tuple& files, const Tuple& next, const std::string& error)
{
    return Tuple::Make<A>(TupleElement(ConstTuple(files)), TupleElement(ConstTuple(next)), error);
}

class DataStoresManagerListingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system.CreateActorOf("RemoteKeystore", [this] { return new HubActor(&hub); });
    }
    void TearDown() override { system.Destroy(30); }

    ActorSystem system;
    Hub hub;
    VelorNativeSdk::DataStoresManager manager{&system, NodeId(1), nullptr};
};
} // namespace

TEST_F(DataStoresManagerListingTest, PagesAndNextCursors)
{
    const FileId a(Version(NodeId(2), 10)), b(Version(NodeId(2), 11));
    struct Case
    {
        const char* name;
        Tuple next;
        bool hasNext;
        std::optional<FileId> nextFile;
    };
    const Case cases[] = {
        {"complete", Tuple(), false, std::nullopt},
        {"key id only", Tuple::Make<A>(KEY), true, std::nullopt},
        {"key id and empty marker", Tuple::Make<A>(KEY, TupleElement(TupleElementEmpty)), true, std::nullopt},
        {"key id and file", Tuple::Make<A>(KEY, b.ToTupleElement()), true, b},
    };
    for (const Case& c : cases)
    {
        hub.answer = Result(Tuple::Make<A>(a.ToTupleElement(), b.ToTupleElement()), c.next, "");
        const ListLinkedFilesResult page = manager.GetLinkedFilesByName("s3", 2, std::nullopt);
        EXPECT_EQ(page.files, (std::vector<FileId>{a, b})) << c.name;
        ASSERT_EQ(page.next.has_value(), c.hasNext) << c.name;
        if (c.hasNext)
        {
            EXPECT_EQ(page.next->keyId, KEY) << c.name;
            EXPECT_EQ(page.next->fileId, c.nextFile) << c.name;
        }
    }
}

TEST_F(DataStoresManagerListingTest, CursorTuplesSent)
{
    hub.answer = Result(Tuple(), Tuple(), "");
    const FileId f(Version(NodeId(4), 99));
    manager.GetLinkedFilesByName("s3", 1, std::nullopt);
    manager.GetLinkedFilesByName("s3", 1, CursorState{KEY, std::nullopt});
    manager.GetLinkedFilesByName("s3", 1, CursorState{KEY, f});
    ASSERT_EQ(hub.cursors.size(), 3u);
    EXPECT_EQ(hub.cursors[0].ElementCount(), 0u);
    ASSERT_EQ(hub.cursors[1].ElementCount(), 1u);
    EXPECT_EQ(hub.cursors[1].Get(0).AsUuid(), KEY);
    ASSERT_EQ(hub.cursors[2].ElementCount(), 2u);
    EXPECT_EQ(FileId::FromTupleElement(hub.cursors[2].Get(1)), f);
}

TEST_F(DataStoresManagerListingTest, ErrorTextsAndMalformedResults)
{
    const FileId a(Version(NodeId(2), 10));
    // With an error, nothing else of the result is read.
    hub.answer =
        Result(Tuple::Make<A>(a.ToTupleElement()), Tuple::Make<A>(KEY), "Data store with name x does not exist");
    try
    {
        manager.GetLinkedFilesByName("x", 1, std::nullopt);
        ADD_FAILURE();
    }
    catch (const DataStoreNotFoundException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Data store with name x does not exist");
    }
    hub.answer = Result(Tuple(), Tuple(), "Does Not Exist");
    try
    {
        manager.GetLinkedFilesByName("x", 1, std::nullopt);
        ADD_FAILURE();
    }
    catch (const DataStoreNotFoundException&)
    {
        ADD_FAILURE() << "matched in another case";
    }
    catch (const DataStoresException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Does Not Exist");
    }
    // Outside the procedure's contract: refused, not read.
    hub.answer = Tuple::Make<A>(std::string("files"), TupleElement(ConstTuple(Tuple())), std::string());
    EXPECT_THROW(manager.GetLinkedFilesByName("x", 1, std::nullopt), DataStoresException);
    hub.answer = Result(Tuple::Make<A>(uint32_t(5)), Tuple(), "");
    EXPECT_THROW(manager.GetLinkedFilesByName("x", 1, std::nullopt), DataStoresException);
    hub.answer = Result(Tuple(), Tuple::Make<A>(std::string("not a uuid")), "");
    EXPECT_THROW(manager.GetLinkedFilesByName("x", 1, std::nullopt), DataStoresException);
    hub.answer = Tuple::Make<A>(std::string("short"));
    EXPECT_THROW(manager.GetLinkedFilesByName("x", 1, std::nullopt), std::out_of_range);
}

TEST(DataStoresManagerTest, WithoutTheHubsActors)
{
    VelorNativeSdk::DataStoresManager manager(nullptr, NodeId(1), nullptr);
    EXPECT_THROW(manager.GetLinkedFilesByName("s", 1, std::nullopt), InitException);
    EXPECT_THROW(manager.LockDataStoresRange(), InitException);
    EXPECT_THROW(manager.GetLinkedFilesById(Uuid{}, 1), DataStoresException);
    EXPECT_FALSE(manager.IsExternalFilesConfigured());
}
