// The store's registration wrappers: collection filters, prefetchers and their context, request
// builders and eviction observers see application terms only, and only the App partition.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "ActorDriver.h"
#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
// The controls the wrappers reach, recording what they are given.
class ControlStage : public MetaStoreStage,
                     public StageGCControl,
                     public StagePrefetchControl,
                     public StageEvictionControl
{
public:
    explicit ControlStage(const Logger* parent, bool giveContext)
        : MetaStoreStage(parent, "Cache", false), m_giveContext(giveContext)
    {
    }

    void RegisterGCFilter(const StageGCFilter& filter) override { gcFilter = filter; }
    bool ExecuteAndScheduleGC(uint64_t) override { return false; }
    MetaStoreGCPerf GetGCPerformance() const override { return {}; }

    void RegisterRequestBuilder(const StageRequestBuilder& builder) override { requestBuilder = builder; }
    void RegisterCachePrefetcher(std::unique_ptr<StageCachePrefetcher> prefetcher) override
    {
        this->prefetcher = std::move(prefetcher);
    }
    std::unique_ptr<StagePrefetcherContext> GetStagePrefetcherContext() override
    {
        if (!m_giveContext)
            return nullptr;
        class Context : public StagePrefetcherContext
        {
        public:
            explicit Context(ControlStage* owner) : m_owner(owner) {}
            bool IsRangeCached(const BoxedRange& range, uint32_t) const override
            {
                m_owner->asked.push_back(range.ToString());
                return true;
            }
            std::unique_ptr<StageIterator> GetIterator(StageQuery* query) const override
            {
                m_owner->asked.push_back(query->range.ToString());
                return StageIterator::CreateEmpty();
            }
            void Prefetch(std::vector<BoxedRange>&& ranges, uint32_t, PrefetchContext) override
            {
                for (const BoxedRange& range : ranges)
                    m_owner->asked.push_back(range.ToString());
            }

        private:
            ControlStage* m_owner;
        };
        return std::make_unique<Context>(this);
    }

    void SyncStatusChanged(bool) override {}
    void EvictMetadata() override {}
    uint32_t RegisterEvictionObserver(const RangeFilter& filter, const RangeCallback& callback) override
    {
        evictionFilter = filter;
        evictionCallback = callback;
        return 9;
    }
    void DeregisterEvictionObserver(uint32_t) override {}

    StageGCFilter gcFilter;
    StageRequestBuilder requestBuilder;
    std::unique_ptr<StageCachePrefetcher> prefetcher;
    RangeFilter evictionFilter;
    RangeCallback evictionCallback;
    std::vector<std::string> asked;

private:
    bool m_giveContext;
};

struct Stack
{
    explicit Stack(bool giveContext = true)
    {
        MetaStoreParams params;
        params.keyStore = keyStore;
        store = std::make_unique<MetaStore>(params);
        store->RegisterStage(std::make_shared<MetaStoreAdapter>(&logger, keyStore, false));
        control = std::make_shared<ControlStage>(&logger, giveContext);
        store->RegisterStage(control);
        store->Init();
        store->Open();
    }
    Logger logger{"MetaStore"};
    std::shared_ptr<MemKeyStore> keyStore = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    std::shared_ptr<ControlStage> control;
    std::unique_ptr<MetaStore> store;
};

TEST(WrapperTest, CollectionFiltersSeeTheAppPartitionOnly)
{
    Stack s;
    std::vector<std::string> seen;
    s.store->RegisterGCFilter(
        [&](const ConstBoxedKey& key, const ConstBoxedValue&)
        {
            seen.push_back(key.ToPrettyString());
            return true;
        });
    const BoxedValue value = BoxedValue::FromUnboxed(T("v"), nullptr);
    EXPECT_TRUE(s.control->gcFilter(BoxedKey::FromUnboxed(1, T("a")), value));
    EXPECT_FALSE(s.control->gcFilter(BoxedKey::FromUnboxed(21, T("a")), value));
    EXPECT_THAT(seen, ElementsAre("[App|1](\"a\")"));
}

class RecordingPrefetcher : public CachePrefetcher
{
public:
    explicit RecordingPrefetcher(std::vector<std::string>* log) : m_log(log) {}
    void PostprocessRequest(const KeyRangeQuery& query) override
    {
        m_log->push_back("request " + query.range.ToString());
    }
    void PostprocessResponse(PrefetchContext, uint32_t count, const std::vector<MetaStoreKeyRangeData>& data) override
    {
        m_log->push_back("response " + std::to_string(count) + " ranges " + std::to_string(data.size()));
        for (const MetaStoreKeyRangeData& range : data)
            m_log->push_back("  " + range.range.ToString() + " valid " + std::to_string(range.data->IsValid()));
    }

private:
    std::vector<std::string>* m_log;
};

TEST(WrapperTest, PrefetchersAndTheirContextSpeakApplicationTerms)
{
    Stack s;
    std::vector<std::string> log;
    auto prefetcher = std::make_unique<RecordingPrefetcher>(&log);
    RecordingPrefetcher* raw = prefetcher.get();
    s.store->RegisterPrefetcher(std::move(prefetcher));
    ASSERT_TRUE(s.control->prefetcher);
    ASSERT_NE(raw->GetContext(), nullptr);

    s.control->prefetcher->PostprocessRequest(StageQuery(BoxedRange::MakeAppRange(T("a"), T("b"))));
    s.control->prefetcher->PostprocessRequest(StageQuery(BoxedRange::MakeEntireRange(81)));
    std::vector<StageKeyRangeData> data;
    data.emplace_back(BoxedRange::MakeEntireRange(81), nullptr, Tuple());
    size_t next = 0;
    data.emplace_back(
        BoxedRange::MakeAppRange(T("a"), T("b")),
        std::make_unique<StagePersistentIterator>(
            [&] { return next++ ? BoxedKeyValue() : BoxedKeyValue::FromUnboxed(1, T("a"), T("v"), nullptr); }, nullptr),
        Tuple());
    s.control->prefetcher->PostprocessResponse(PrefetchContext(), 3, data);
    EXPECT_THAT(log, ElementsAre("request {(\"a\"), (\"b\")}", "response 3 ranges 1", "  {(\"a\"), (\"b\")} valid 1"));

    raw->GetContext()->IsRangeCached(TupleRange(T("c"), T("d")), 0);
    raw->GetContext()->GetIterator(KeyRangeQuery::MakeSingleton(T("e")));
    raw->GetContext()->Prefetch({TupleRange(T("f"), T("g"))}, 0, PrefetchContext());
    EXPECT_THAT(s.control->asked, ElementsAre("{[App|1](\"c\"), [App|1](\"d\")}", "{[App|1](\"e\"), [App|1](\"e\")}",
                                              "{[App|1](\"f\"), [App|1](\"g\")}"));

    // A request builder is asked only for App ranges; its range answer comes back boxed.
    s.store->RegisterRequestBuilder([](const std::vector<TupleRange>& ranges, uint32_t) -> FetchRequest<TupleRange>
                                    { return TupleRange(ranges[0].Begin(), T("z")); });
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        s.control->requestBuilder({BoxedRange::MakeEntireRange(81), BoxedRange::MakeAppRange(T("a"), T("b"))}, 0)));
    const auto answer = s.control->requestBuilder({BoxedRange::MakeAppRange(T("a"), T("b"))}, 0);
    EXPECT_EQ(std::get<BoxedRange>(answer).ToString(), "{[App|1](\"a\"), [App|1](\"z\")}");
}

TEST(WrapperTest, PrefetchersNeedAContext)
{
    Stack s(false);
    EXPECT_THROW(s.store->RegisterPrefetcher(std::make_unique<RecordingPrefetcher>(nullptr)), InvalidStateException);
}

// Eviction observers hear of evicted App ranges by message from the store's actor.
struct Evictions
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> ranges;
};

class EvictionObserverActor : public CallableActor<MetaStoreEvictionObserver>
{
public:
    explicit EvictionObserverActor(Evictions* evictions) : m_evictions(evictions) {}
    void OnKeyRangeEvicted(const TupleRange& range) override
    {
        {
            std::lock_guard<std::mutex> lock(m_evictions->mutex);
            m_evictions->ranges.push_back(range.ToString());
        }
        m_evictions->changed.notify_all();
    }

private:
    Evictions* m_evictions;
};

TEST(WrapperTest, EvictionObserversHearOfAppRanges)
{
    Stack s;
    Evictions evictions;
    ActorSystem system;
    auto driver = system.CreateActorOf("Driver", [] { return new DriverActor(); });
    auto observer = system.CreateActorOf("Observer", [&] { return new EvictionObserverActor(&evictions); });
    std::vector<std::string> asked;
    EXPECT_EQ(s.store->RegisterEvictionObserver(
                  [&](const TupleRange& range)
                  {
                      asked.push_back(range.ToString());
                      return true;
                  },
                  observer),
              9u);
    EXPECT_FALSE(s.control->evictionFilter(BoxedRange::MakeEntireRange(81)));
    EXPECT_TRUE(s.control->evictionFilter(BoxedRange::MakeAppRange(T("a"), T("b"))));
    EXPECT_THAT(asked, ElementsAre("{(\"a\"), (\"b\")}"));
    ExternCall(MessagePriority::Normal, driver, &DriverBase::Run,
               std::function<void()>([&] { s.control->evictionCallback(BoxedRange::MakeAppRange(T("c"), T("d"))); }));
    std::unique_lock<std::mutex> lock(evictions.mutex);
    ASSERT_TRUE(evictions.changed.wait_for(lock, std::chrono::minutes(1), [&] { return !evictions.ranges.empty(); }));
    EXPECT_THAT(evictions.ranges, ElementsAre("{(\"c\"), (\"d\")}"));
}
} // namespace
