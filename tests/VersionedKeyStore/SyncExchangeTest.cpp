// The update exchange between stores: a node and an all-nodes store swapping FetchUpdates answers and
// ApplyUpdates, duplicates inside one apply commit, the conflict rules of the update batch, the default
// resolver, and conflicts resolved (or rejected) through the store.

#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/V3/VersionedKeyStore/ConflictResolver.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreUpdateBatch.h"
#include "Metadata/MetadataExceptions.h"
#include "TestSupport/TestSeed.h"
#include "VersionedStoreFixture.h"

#include <random>

using namespace V3;
using namespace VersionedTest;

namespace
{
std::vector<std::pair<std::string, std::string>> Contents(TestStore& store)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, value] : store.ReadAll())
        out.emplace_back(key.ToPrettyString(), value.ToPrettyString());
    return out;
}

// Fetches everything `source` holds beyond `from` in answers of at most about `sizeLimit` bytes and
// applies each to `target`; checks that no answer splits a transaction (`sizes`: records per version).
void Exchange(TestStore& source, TestStore& target, VersionVector* from, uint64_t sizeLimit,
              const std::map<Version, size_t>& sizes)
{
    for (int round = 0; round < 1000; ++round)
    {
        VersionVector to;
        VersionVector retention;
        auto answer =
            source.Call(&KeyStoreUpdater::FetchUpdates, from, &to, sizeLimit, &retention, FetchUpdatesOptions{});
        if (!answer->IsValid())
            return;
        std::map<Version, size_t> seen;
        for (; answer->IsValid(); answer->MoveNext())
            ++seen[KeySpace::GetRecordVersion(answer->GetKey())];
        for (const auto& [version, count] : seen)
        {
            if (!sizes.empty())
            {
                EXPECT_EQ(count, sizes.at(version)) << "transaction " << version << " split";
            }
        }
        answer->MoveFirst();
        target.Call(&KeyStoreUpdater::ApplyUpdates, answer.get(), *from, VersionVector());
    }
    ADD_FAILURE() << "the exchange did not end";
}
} // namespace

TEST(SyncExchange, WholeTransactionsBetweenANodeAndAnAllNodesStore)
{
    const unsigned seed = static_cast<unsigned>(TestSeed());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TestStore node(Params(1));
    TestStore hub(Params(0));
    std::map<Version, size_t> sizes;
    for (uint64_t commit = 1; commit <= 40; ++commit)
    {
        std::vector<std::pair<Tuple, std::optional<Tuple>>> writes;
        const int keys = std::uniform_int_distribution<int>(1, 6)(random);
        std::set<int> chosen;
        for (int i = 0; i < keys; ++i)
            chosen.insert(std::uniform_int_distribution<int>(0, 30)(random));
        for (int k : chosen)
        {
            if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
                writes.emplace_back(Key("k" + std::to_string(k)), std::nullopt);
            else
                writes.emplace_back(Key("k" + std::to_string(k)), Val(std::string(20 + k, 'v')));
        }
        node.Commit(writes);
        sizes[Version(1, commit)] = writes.size();
    }
    // What each transaction still holds (later commits replaced some of its records): a limited answer
    // must carry all of it or none.
    sizes.clear();
    {
        VersionVector from, to, retention;
        auto all =
            node.Call(&KeyStoreUpdater::FetchUpdates, &from, &to, uint64_t{0}, &retention, FetchUpdatesOptions{});
        for (; all->IsValid(); all->MoveNext())
            ++sizes[KeySpace::GetRecordVersion(all->GetKey())];
        EXPECT_TRUE(from.Equal(VersionVector{Version(1, 40)}));
    }
    VersionVector hubKnows;
    Exchange(node, hub, &hubKnows, 150, sizes);
    EXPECT_TRUE(hubKnows.Equal(VersionVector{Version(1, 40)})) << hubKnows;
    EXPECT_EQ(Contents(hub), Contents(node));
    EXPECT_EQ(hub.SyncTime()[1], 40u);

    // Back to the node: its own versions come back and change nothing.
    VersionVector nodeKnows;
    Exchange(hub, node, &nodeKnows, 0, {});
    EXPECT_EQ(Contents(hub), Contents(node));
    EXPECT_EQ(node.SyncTime()[1], 40u);
    node.Commit({{Key("after"), Val("x")}});
    EXPECT_EQ(node.Call(&KeyStoreControl::GetModTimeByInnerKey, Key("after")), Version(1, 41));
}

TEST(SyncExchange, TwoTransactionsOfOneCommitOnOneKeyLeaveOneVersion)
{
    for (const NodeId node : {NodeId(0), NodeId(5)})
    {
        SCOPED_TRACE("node " + std::to_string(node.value));
        TestStore store(Params(node));
        const Tuple k = Key("k");
        auto stream = Stream({Record(1, k, Version(2, 1), Version(2, 1), Val("a")),
                              Record(1, Key("other"), Version(2, 2), Version(2, 2), Val("o")),
                              Record(1, k, Version(2, 3), Version(2, 1), Val("b"))});
        const uint64_t applied =
            store.Call(&KeyStoreUpdater::ApplyUpdates, stream.get(), VersionVector{Version(2, 3)}, VersionVector());
        EXPECT_EQ(applied, 2u);
        EXPECT_EQ(Contents(store), (std::vector<std::pair<std::string, std::string>>{{"(\"k\")", "(\"b\")"},
                                                                                     {"(\"other\")", "(\"o\")"}}));
        store.Stop();
        size_t index = 0;
        for (const auto& [key, value] : store.Raw())
            index += KeySpace::GetSpace(ConstTuple(key)) == KeySpaceId::Version;
        EXPECT_EQ(index, 2u);
        store.ReopenWithFullCheck();
        EXPECT_TRUE(store.CorruptionReports().empty()) << store.CorruptionReports().front();
        EXPECT_EQ(store.Read(k, k).size(), 1u);
    }
}

namespace
{
struct DetectCase
{
    const char* name;
    uint8_t stored;   // space of the stored previous version
    uint8_t incoming; // space of the incoming record
    bool knew;        // the sender had seen the stored version
    bool sameBytes;
    UpdateKind kind;
    bool gcMarkers; // an all-nodes store
    bool underBase; // the inner key lies under the garbage base key
    bool conflict;  // recorded
    bool written;
};
} // namespace

TEST(UpdateBatch, DetectConflict)
{
    const auto I = UpdateKind::Incremental;
    const auto R = UpdateKind::Ranges;
    const DetectCase cases[] = {
        {"successor", 1, 1, true, false, I, false, false, false, true},
        {"concurrent put", 1, 1, false, false, I, false, false, true, false},
        {"concurrent same bytes", 1, 1, false, true, I, false, false, false, true},
        {"deletion over deletion", 2, 2, false, false, I, false, false, false, true},
        {"concurrent delete of a put", 1, 2, false, false, I, false, false, true, false},
        {"concurrent put over a deletion", 2, 1, false, false, I, false, false, true, false},
        {"range: concurrent", 1, 1, false, false, R, false, false, false, false},
        {"range: concurrent same bytes", 1, 1, false, true, R, false, false, false, false},
        {"range: successor", 1, 1, true, false, R, false, false, false, true},
        {"marker changed", 1, 1, true, false, I, true, true, true, false},
        {"marker same bytes", 1, 1, true, true, I, true, true, false, true},
        {"marker deleted", 1, 2, true, false, I, true, true, true, false},
        {"marker by range", 1, 1, true, false, R, true, true, false, true},
        {"marker on a client", 1, 1, true, false, I, false, true, false, true},
        {"all-nodes, other key", 1, 1, true, false, I, true, false, false, true},
        {"concurrent same bytes under the base", 1, 1, false, true, I, true, true, false, true},
    };
    const Tuple base = Tuple::Make(uint8_t{2}, uint8_t{2});
    for (const DetectCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto mem = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
        ConsistentKeyStore store(ConsistentKeyStoreParams(0, mem, true, CurrentNode(), {}));
        const Tuple inner = c.underBase ? Tuple::Make(uint8_t{2}, uint8_t{2}, uint64_t{9}) : Key("plain");
        const Tuple storedValue = c.stored == 1 ? Val("x") : Tuple();
        const Tuple p = KeySpaceState::Create(c.stored, inner, Version(1, 5), Version(1, 5));
        auto setup = store.CreateWriteBatch();
        setup->Put(p.ToMemRange(), storedValue.ToMemRange(), std::nullopt);
        const char space = static_cast<char>(c.stored);
        setup->Put(KeySpace::ToVersionKey(p).ToMemRange(), MemRange(&space, 1), std::nullopt);
        store.CommitWrites(setup);

        const Tuple incomingValue = c.incoming == 1 ? (c.sameBytes ? Val("x") : Val("y")) : Tuple();
        auto stream = Stream({Record(c.incoming, inner, Version(2, 3), Version(1, 5), incomingValue)});
        KeyStoreUpdateBatch batch(Logger("VersionedKeyStore"), &store, nullptr, c.kind, c.gcMarkers, base, {});
        std::vector<std::optional<Tuple>> previous;
        const VersionVector their = c.knew ? VersionVector{Version(1, 5)} : VersionVector{Version(1, 4)};
        EXPECT_EQ(batch.ApplyUpdates(their, stream.get(), &previous), c.written ? 1u : 0u);
        ASSERT_EQ(previous.size(), 1u);
        EXPECT_EQ(batch.GetConflicts().size(), c.conflict ? 1u : 0u);
        if (c.conflict)
        {
            const Conflict& conflict = batch.GetConflicts().front();
            EXPECT_EQ(conflict.ours.version, Version(1, 5));
            EXPECT_EQ(conflict.theirs.version, Version(2, 3));
            EXPECT_TRUE(conflict.ours.keyValue.key.BytesEqual(inner));
            EXPECT_EQ(conflict.theirs.operation, c.incoming == 1 ? KeyStoreOperation::Put : KeyStoreOperation::Delete);
        }
        auto moved = store.CreateWriteBatch();
        batch.MoveUpdates(moved.get());
        EXPECT_EQ(moved->GetCount(), c.written ? 4u : 0u) << "the old record and index out, the new ones in";
        if (c.written)
        {
            EXPECT_EQ(previous[0].has_value(), c.stored == 1);
        }
    }
}

namespace
{
class FixedProvider : public TransactionConflictsProvider
{
public:
    std::vector<Conflict> conflicts;
    KeyValueUpdates theirs;
    std::vector<Conflict> GetConflicts() const override { return conflicts; }
    KeyValueUpdates GetOurUpdates(UpdatesFilter) const override { return {}; }
    KeyValueUpdates GetTheirUpdates(UpdatesFilter) const override { return theirs; }
};

KeyValueUpdate Update(KeyStoreOperation op, const char* value, Version version)
{
    KeyValueUpdate update;
    update.operation = op;
    update.keyValue = KeyValue(Key("k"), op == KeyStoreOperation::Put ? Val(value) : Tuple());
    update.version = version;
    return update;
}
} // namespace

TEST(DefaultConflictResolver, Winners)
{
    const auto P = KeyStoreOperation::Put;
    const auto D = KeyStoreOperation::Delete;
    struct Case
    {
        const char* name;
        KeyValueUpdate ours;
        KeyValueUpdate theirs;
        bool oursWins;
    };
    const Case cases[] = {
        {"node before counter", Update(P, "o", Version(5, 10)), Update(P, "t", Version(3, 20)), true},
        {"counter on one node", Update(P, "o", Version(3, 10)), Update(P, "t", Version(3, 20)), false},
        {"tie goes to theirs", Update(P, "o", Version(3, 10)), Update(P, "t", Version(3, 10)), false},
        {"their delete wins", Update(P, "o", Version(9, 10)), Update(D, "", Version(1, 1)), false},
        {"our delete wins", Update(D, "", Version(1, 1)), Update(P, "t", Version(9, 10)), true},
        {"both delete: ours", Update(D, "", Version(1, 1)), Update(D, "", Version(9, 10)), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FixedProvider provider;
        provider.conflicts = {Conflict{c.ours, c.theirs}};
        KeyValueUpdate extra = Update(P, "extra", Version(3, 20));
        extra.keyValue.key = Key("j");
        provider.theirs = {extra};
        const ResolvedTransactions resolved = DefaultConflictResolver().ResolveConflict(provider);
        ASSERT_EQ(resolved.size(), 1u);
        ASSERT_EQ(resolved[0].size(), 2u);
        EXPECT_TRUE(resolved[0][0].keyValue.key.BytesEqual(Key("j"))) << "their non-conflicting updates first";
        const KeyValueUpdate& winner = c.oursWins ? c.ours : c.theirs;
        EXPECT_EQ(resolved[0][1].operation, winner.operation);
        EXPECT_TRUE(resolved[0][1].keyValue.value.BytesEqual(winner.keyValue.value));
        for (const KeyValueUpdate& update : resolved[0])
            EXPECT_EQ(update.version, Version::Zero);
    }
    EXPECT_EQ(ToPrettyString(Update(P, "o", Version(3, 10))), "KeyValueUpdate1(PUT, (\"k\") -> (0101006F00), 3:10)");
}

namespace
{
class FixedStrategy : public CallableActor<ResolutionStrategy>
{
public:
    explicit FixedStrategy(ResolvedTransactions answer) : m_answer(std::move(answer)) {}
    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override
    {
        EXPECT_EQ(provider.GetConflicts().size(), 1u);
        EXPECT_EQ(provider.GetOurUpdates(TransactionConflictsProvider::All).size(), 1u) << "our transaction read back";
        return m_answer;
    }
    ConflictKeyFilter GetFilter() const override { return {}; }

private:
    ResolvedTransactions m_answer;
};
} // namespace

TEST(SyncExchange, ConflictsResolvedOrRejected)
{
    struct Case
    {
        const char* name;
        uint32_t policy;
        std::optional<bool> strategyAccepts; // nothing: no strategy
        const char* expected;                // the value of k afterwards; nullptr: the apply is rejected
    };
    const Case cases[] = {
        {"default resolver", 0, std::nullopt, "theirs"},
        {"rejected", 1, std::nullopt, nullptr},
        {"strategy not asked", 1, false, nullptr},
        {"strategy resolves", 1, true, "mine"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestStore store(Params(1, c.policy));
        auto observed = std::make_shared<RecordingObserver::State>();
        auto observer = MakeObserver(observed);
        store.Call(&MetaStoreObservable::RegisterObserver,
                   MetaStoreNotificationFilter([](const ConstTuple&) { return true; }), observer,
                   MetaStoreObservable::AllKeys);
        std::shared_ptr<ActorRefBase> strategy;
        if (c.strategyAccepts)
        {
            KeyValueUpdate mine;
            mine.keyValue = KeyValue(Key("k"), Val("mine"));
            strategy = System().CreateActorOf("Strategy" + std::to_string(n++),
                                              [mine] { return new FixedStrategy(ResolvedTransactions{{mine}}); });
            const bool accepts = *c.strategyAccepts;
            store.Call(&ConflictResolvable::RegisterResolutionStrategy,
                       ConflictKeyFilter([accepts](const ConstTuple&) { return accepts; }), strategy);
        }
        store.Commit({{Key("k"), Val("ours")}});
        // (2, 1) touches another key, (2, 2) collides with our (1, 1): the sender had not seen it.
        auto stream = Stream({Record(1, Key("j"), Version(2, 1), Version(2, 1), Val("1")),
                              Record(1, Key("k"), Version(2, 2), Version(2, 2), Val("theirs"))});
        const VersionVector their{Version(2, 2)};
        if (!c.expected)
        {
            EXPECT_THROW(store.Call(&KeyStoreUpdater::ApplyUpdates, stream.get(), their, VersionVector()),
                         ConflictException);
            EXPECT_EQ(store.SyncTime()[2], 1u) << "the sync time stays below the rejected transaction";
            EXPECT_EQ(Contents(store), (std::vector<std::pair<std::string, std::string>>{{"(\"j\")", "(\"1\")"},
                                                                                         {"(\"k\")", "(\"ours\")"}}));
        }
        else
        {
            EXPECT_EQ(store.Call(&KeyStoreUpdater::ApplyUpdates, stream.get(), their, VersionVector()), 2u);
            EXPECT_EQ(Contents(store),
                      (std::vector<std::pair<std::string, std::string>>{
                          {"(\"j\")", "(\"1\")"}, {"(\"k\")", std::string("(\"") + c.expected + "\")"}}));
            EXPECT_TRUE(store.SyncTime().Equal(VersionVector{Version(1, 2), Version(2, 2)}))
                << "the resolution is a new local transaction";
            ASSERT_TRUE(observed->WaitFor(2));
            const auto messages = observed->Messages();
            ASSERT_EQ(messages[1].size(), 1u);
            EXPECT_TRUE(messages[1][0]->oldValue && messages[1][0]->oldValue->BytesEqual(Val("ours")));
        }
        if (strategy)
            System().StopActor(strategy, 30);
        System().StopActor(observer, 30);
    }
}
