// Conflict resolution: the default policy, strategies through the resolution provider, rejection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/ActorRefBase.h"
#include "Actors/Message.h"
#include "MetaStore/Common/DefaultConflictResolver.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/ClientMetaStoreVersion.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
BoxedKeyValue Live(const std::string& key, const std::string& value)
{
    BoxedKeyValue pair = BoxedKeyValue::FromUnboxed(KeyPartition::App, T(key), T(value), nullptr);
    pair.value.SetModTime(Version(4, 2));
    pair.value.SetKeyState(0);
    return pair;
}

BoxedKeyValue Gone(const std::string& key)
{
    BoxedKeyValue pair = Live(key, "old");
    pair.value.SetKeyState(1);
    return pair;
}

ConflictedKeyPair Pair(BoxedKeyValue ours, BoxedKeyValue theirs)
{
    return ConflictedKeyPair{Version(), std::move(ours), std::move(theirs)};
}

// Each resolved batch as "op key=value" texts.
std::vector<std::vector<std::string>> Texts(const std::vector<MetaStoreUpdates>& batches)
{
    std::vector<std::vector<std::string>> out;
    for (const MetaStoreUpdates& batch : batches)
    {
        std::vector<std::string> texts;
        for (const MetaStoreUpdate& update : batch)
            texts.push_back(std::string(update.IsPut() ? "put " : "delete ") + update.key.Unboxed().ToPrettyString() +
                            "=" + update.value.Unboxed().ToPrettyString() +
                            (update.value.GetModTime() || update.oldValue ? " stamped" : ""));
        out.push_back(texts);
    }
    return out;
}

// A strategy's actor reference; the version stage only hands it to the provider.
class NamedRef : public ActorRefBase
{
public:
    explicit NamedRef(std::string name) : m_name(std::move(name)) {}
    void Tell(std::unique_ptr<Message>, ActorHostBase*) override {}
    std::string GetName() const override { return m_name; }
    ActorState GetState() const override { return ActorState(); }

private:
    std::string m_name;
};

class RecordingProvider : public ConflictResolutionProvider
{
public:
    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& conflicts,
                                         const std::shared_ptr<ActorRefBase>& strategy) override
    {
        calls.push_back({strategy.get(), conflicts.GetConflicts().size()});
        if (strategy.get() != answering)
            return {};
        KeyValueUpdate update;
        update.keyValue = KeyValue(T("resolved"), T("r"));
        return {{update}};
    }

    ActorRefBase* answering = nullptr;
    std::vector<std::pair<ActorRefBase*, size_t>> calls;
};

class VersionConflictTest : public ::testing::Test
{
protected:
    bool Resolve(std::vector<ConflictedKeyPair> pairs, std::vector<BoxedKeyValue> ours,
                 std::vector<BoxedKeyValue> theirs,
                 ConflictResolutionPolicy policy = ConflictResolutionPolicy::ResolveConflicts)
    {
        return version.Resolve(std::move(pairs), std::move(ours), std::move(theirs), policy, &out);
    }

    Logger logger{"MetaStore"};
    ClientMetaStoreVersion version{&logger, 4};
    std::vector<MetaStoreUpdates> out;
};

TEST_F(VersionConflictTest, DefaultPolicyTable)
{
    struct Case
    {
        const char* name;
        BoxedKeyValue ours;
        BoxedKeyValue theirs;
        const char* expected;
    };
    const Case cases[] = {
        {"both put other values", Live("k", "v"), Live("k", "w"), "put (\"k\")=(\"w\")"},
        {"ours deletes", Gone("k"), Live("k", "w"), "delete (\"k\")=(\"old\")"},
        {"theirs deletes", Live("k", "v"), Gone("k"), "delete (\"k\")=(\"old\")"},
        {"both delete", Gone("k"), Gone("k"), "delete (\"k\")=(\"old\")"},
    };
    for (const Case& c : cases)
    {
        out.clear();
        EXPECT_TRUE(
            Resolve({Pair(c.ours, c.theirs)}, {c.ours, Live("onlyOurs", "o")}, {c.theirs, Live("onlyTheirs", "t")}))
            << c.name;
        // Their non-conflicting update first, then the conflict's choice; our non-conflicting one is absent,
        // and nothing carries times or old values.
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].GetOrigin(), MetaStoreUpdates::Local);
        EXPECT_THAT(Texts(out)[0], ElementsAre(c.expected, "put (\"onlyTheirs\")=(\"t\")")) << c.name;
    }
    out.clear();
    EXPECT_FALSE(Resolve({Pair(Live("k", "v"), Live("k", "v"))}, {}, {}));
    EXPECT_THAT(out, IsEmpty());
}

TEST_F(VersionConflictTest, RejectionListsOurEntriesAndStrategiesAreAskedInOrder)
{
    const std::string message = ThrownMessage(
        [&]
        {
            Resolve({Pair(Live("k", "v"), Live("k", "w"))}, {Live("k", "v"), Live("o", "1")}, {Live("k", "w")},
                    ConflictResolutionPolicy::RejectConflicts);
        });
    EXPECT_EQ(message, Live("k", "v").ToPrettyString() + "; " + Live("o", "1").ToPrettyString() + "; ");
    EXPECT_THROW(Resolve({Pair(Live("k", "v"), Live("k", "w"))}, {}, {}, ConflictResolutionPolicy::RejectConflicts),
                 ConflictExtendedException);

    // A accepts every key but answers nothing; B accepts only "second".
    RecordingProvider provider;
    auto refA = std::make_shared<NamedRef>("A");
    auto refB = std::make_shared<NamedRef>("B");
    ActorRefBase* fakeA = refA.get();
    ActorRefBase* fakeB = refB.get();
    EXPECT_EQ(version.RegisterResolutionStrategy([](const ConstTuple&) { return true; }, refA), 0u);
    EXPECT_EQ(version.RegisterResolutionStrategy(
                  [](const ConstTuple& key) { return key.Get(0).TextAsString() == "second"; }, refB),
              1u);
    EXPECT_THROW(Resolve({Pair(Live("k", "v"), Live("k", "w"))}, {}, {}), InvalidStateException);
    version.SetConflictResolutionProvider(&provider);
    provider.answering = fakeB;
    EXPECT_TRUE(Resolve({Pair(Live("first", "v"), Live("first", "w")), Pair(Live("second", "v"), Live("second", "w"))},
                        {}, {}));
    EXPECT_THAT(provider.calls, ElementsAre(std::make_pair(fakeA, size_t(2)), std::make_pair(fakeB, size_t(2))));
    EXPECT_THAT(Texts(out).back(), ElementsAre("put (\"resolved\")=(\"r\")"));

    // A removed strategy is asked no more; unknown ids are ignored.
    version.DeregisterResolutionStrategy(0);
    version.DeregisterResolutionStrategy(77);
    provider.calls.clear();
    EXPECT_TRUE(Resolve({Pair(Live("second", "v"), Live("second", "w"))}, {}, {}));
    EXPECT_THAT(provider.calls, ElementsAre(std::make_pair(fakeB, size_t(1))));
}

TEST(ConflictResolverTest, NonConflictingUpdatesLeaveOutEveryConflictingKey)
{
    ConflictResolver resolver;
    auto update = [](const std::string& key)
    {
        KeyValueUpdate u;
        u.keyValue = KeyValue(T(key), T("v"));
        u.version = Version(1, 1);
        return u;
    };
    resolver.SetTheirUpdates({update("a"), update("K"), update("k")});
    resolver.SetOurUpdates({update("b")});
    resolver.SetConflicts({Conflict{update("b"), update("k")}});
    std::vector<std::string> kept;
    for (const KeyValueUpdate& u : resolver.GetTheirUpdates(TransactionConflictsProvider::NonConflicting))
        kept.push_back(u.keyValue.key.ToPrettyString());
    EXPECT_THAT(kept, ElementsAre("(\"a\")", "(\"K\")"));
    EXPECT_EQ(resolver.GetTheirUpdates(TransactionConflictsProvider::All).size(), 3u);
    EXPECT_THAT(resolver.GetOurUpdates(TransactionConflictsProvider::NonConflicting), IsEmpty());

    DefaultConflictResolver defaults(Logger("Conflicts.Default"));
    const ResolvedTransactions resolved = defaults.ResolveConflict(resolver);
    ASSERT_EQ(resolved.size(), 1u);
    ASSERT_EQ(resolved[0].size(), 3u);
    for (const KeyValueUpdate& u : resolved[0])
        EXPECT_EQ(u.version, Version::Zero);
}

TEST(KeyValueUpdateTest, PrettyForm)
{
    KeyValueUpdate update;
    update.keyValue = KeyValue(Tuple::Make(uint32_t(1)), Tuple::Make(uint32_t(2)));
    update.version = Version(NodeId(3), 7);
    EXPECT_EQ(update.ToPrettyString(), "KeyValueUpdate2(PUT, (1) -> (2), 3:7)");
    update.operation = KeyStoreOperation::Delete;
    EXPECT_EQ(update.ToPrettyString(), "KeyValueUpdate2(DELETE, (1) -> (2), 3:7)");
    update.operation = static_cast<KeyStoreOperation>(5);
    EXPECT_EQ(update.ToPrettyString(), "KeyValueUpdate2(DELETE, (1) -> (2), 3:7)");
}
} // namespace
