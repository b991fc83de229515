// The fetch side: updates by version with the black list and the reach they report, ranges of live
// records, the ordering of one transaction, delivery when a filter fails, and the backup through the
// actor.

#include <gtest/gtest.h>

#include "TestSupport/TempDir.h"
#include "VersionedStoreFixture.h"

using namespace V3;
using namespace VersionedTest;

namespace
{
std::vector<std::string> Inner(TupleIterator* it)
{
    std::vector<std::string> out;
    for (; it->IsValid(); it->MoveNext())
        out.push_back(KeySpace::GetInnerKey(it->GetKey()).ToPrettyString());
    return out;
}
} // namespace

TEST(FetchUpdates, BlackListReachAndEnds)
{
    auto params = Params(1);
    const Tuple local = Tuple::Make(uint8_t{1}, Tuple::Make(std::string("local"), TupleElementAnyType{}));
    params.blackList = BlackListPrefixProvider({local}, {}, {});
    TestStore store(params);
    store.Commit({{Key("a"), Val("1")}});
    store.Commit({{Tuple::Make(std::string("local"), uint32_t{1}), Val("2")}});
    store.Commit({{Key("b"), Val("3")}, {Key("c"), std::nullopt}});

    struct Case
    {
        const char* name;
        VersionVector from;
        VersionVector to;
        uint64_t sizeLimit;
        std::vector<Tuple> wanted;
        std::vector<std::string> expected;
        VersionVector reach;
    };
    const Case cases[] = {
        {"everything but the local record", {}, {}, 0, {}, {"(\"c\")", "(\"a\")", "(\"b\")"}, {Version(1, 3)}},
        {"the local record when asked for",
         {},
         {},
         0,
         {Tuple::Make(uint8_t{1})},
         {"(\"c\")", "(\"a\")", "(\"local\", 1)", "(\"b\")"},
         {Version(1, 3)}},
        {"from ahead of the sync time", {Version(1, 9)}, {}, 0, {}, {}, {Version(1, 3)}},
        {"to below the sync time", {}, {Version(1, 1)}, 0, {}, {"(\"a\")"}, {Version(1, 1)}},
        {"to concurrent with the sync time",
         {},
         {Version(2, 5)},
         0,
         {},
         {"(\"c\")", "(\"a\")", "(\"b\")"},
         {Version(1, 3)}},
        // The first transaction always comes whole; the skipped local record still moves the reach.
        {"a size limit", {}, {}, 1, {}, {"(\"a\")"}, {Version(1, 1)}},
        // The skipped local record moves the reach; the next transaction, checked at its boundary, waits.
        {"a size limit after the local record", {Version(1, 1)}, {}, 1, {}, {}, {Version(1, 2)}},
        {"a size limit past the local record", {Version(1, 2)}, {}, 1, {}, {"(\"c\")", "(\"b\")"}, {Version(1, 3)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VersionVector from = c.from;
        VersionVector to = c.to;
        VersionVector retention;
        auto updates = store.Call(&KeyStoreUpdater::FetchUpdates, &from, &to, c.sizeLimit, &retention,
                                  FetchUpdatesOptions{c.wanted, false});
        std::vector<std::string> got = Inner(updates.get());
        std::sort(got.begin(), got.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(from.Equal(c.reach)) << from;
    }
}

TEST(FetchUpdates, OneTransactionDeletionsFirst)
{
    auto stream = Stream({Record(1, Key("p1"), Version(2, 1), Version(2, 1), Val("x")),
                          Record(2, Key("d1"), Version(2, 1), Version(2, 1), Tuple()),
                          Record(1, Key("p2"), Version(2, 1), Version(2, 1), Val("x")),
                          Record(2, Key("d2"), Version(2, 1), Version(2, 1), Tuple()),
                          Record(1, Key("next"), Version(2, 2), Version(2, 2), Val("x"))});
    std::vector<std::string> names;
    for (const auto& [key, value] : VersionedKeyStore::GetSortedTransactionUpdates(stream.get()))
        names.push_back(KeySpace::GetInnerKey(key).ToPrettyString());
    EXPECT_EQ(names, (std::vector<std::string>{"(\"d1\")", "(\"d2\")", "(\"p1\")", "(\"p2\")"}));
    ASSERT_TRUE(stream->IsValid());
    EXPECT_EQ(KeySpace::GetRecordVersion(stream->GetKey()), Version(2, 2));
}

TEST(FetchRanges, LiveRecordsInRangeOrder)
{
    auto params = Params(1);
    params.blackList = BlackListPrefixProvider({}, {}, {Tuple::Make(uint8_t{1}, Key("b"))});
    TestStore store(params);
    store.Commit({{Key("a"), Val("1")}, {Key("b"), Val("2")}, {Key("c"), Val("3")}, {Key("d"), std::nullopt}});
    VersionVector sync;
    auto all = store.Call(&KeyStoreUpdater::FetchRanges,
                          std::vector<TupleRange>{TupleRange(Key("b"), Key("d")), TupleRange(Key("a"), Key("b"))},
                          &sync, FetchRangesOptions{false});
    EXPECT_EQ(Inner(all.get()), (std::vector<std::string>{"(\"b\")", "(\"c\")", "(\"a\")", "(\"b\")"}))
        << "ranges in the order given, overlaps twice, deletion records never";
    EXPECT_TRUE(sync.Equal(VersionVector{Version(1, 1)}));
    auto filtered = store.Call(&KeyStoreUpdater::FetchRanges, std::vector<TupleRange>{TupleRange(Key("a"), Key("z"))},
                               &sync, FetchRangesOptions{true});
    EXPECT_EQ(Inner(filtered.get()), (std::vector<std::string>{"(\"a\")", "(\"c\")"}));
    auto none = store.Call(&KeyStoreUpdater::FetchRanges, std::vector<TupleRange>{}, &sync, FetchRangesOptions{});
    EXPECT_FALSE(none->IsValid());

    // Applied as ranges: written, the sync time left alone.
    TestStore other(Params(2));
    all->MoveFirst();
    other.Call(&KeyStoreUpdater::ApplyRanges, all.get(), sync);
    EXPECT_EQ(other.ReadAll().size(), 3u);
    EXPECT_TRUE(other.SyncTime().empty());
}

TEST(Observers, AFailingFilterDoesNotStopTheApply)
{
    TestStore store(Params(1));
    auto observed = std::make_shared<RecordingObserver::State>();
    auto observer = MakeObserver(observed);
    store.Call(&MetaStoreObservable::RegisterObserver,
               MetaStoreNotificationFilter(
                   [](const ConstTuple& key) -> bool
                   {
                       if (key.Get(0).TextAsString() == "bad")
                           throw std::runtime_error("filter failed");
                       return true;
                   }),
               observer, MetaStoreObservable::AllKeys);
    store.Commit({{Key("local"), Val("1")}});
    auto stream = Stream({Record(1, Key("bad"), Version(2, 1), Version(2, 1), Val("x")),
                          Record(2, Key("never"), Version(2, 2), Version(2, 2), Tuple()),
                          Record(1, Key("local"), Version(2, 3), Version(1, 1), Val("2"))});
    EXPECT_EQ(store.Call(&KeyStoreUpdater::ApplyUpdates, stream.get(), VersionVector{Version(1, 1), Version(2, 3)},
                         VersionVector()),
              3u);
    EXPECT_EQ(store.SyncTime()[2], 3u);
    ASSERT_TRUE(observed->WaitFor(1));
    const auto messages = observed->Messages();
    ASSERT_EQ(messages.size(), 1u) << "the local commit and the deletion of a key never held tell nobody";
    ASSERT_EQ(messages[0].size(), 1u);
    EXPECT_TRUE(messages[0][0]->key.BytesEqual(Key("local")));
    EXPECT_TRUE(messages[0][0]->value->BytesEqual(Val("2")));
    EXPECT_TRUE(messages[0][0]->oldValue->BytesEqual(Val("1")));
    System().StopActor(observer, 30);
}

TEST(Backup, ThroughTheActor)
{
    TempDir dir;
    TestStore store(Params(4), dir.Path() / "db");
    store.Commit({{Key("a"), Val("1")}});
    store.Call(&TupleKeyStore::Flush);
    store.Call(&MetaStoreBackup::Backup, dir.Path() / "copy");
    store.Stop();
    TestStore copy(Params(4), dir.Path() / "copy", true);
    EXPECT_EQ(copy.ReadAll().size(), 1u);
    EXPECT_EQ(copy.SyncTime()[4], 1u);
}
