#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "KeyStore/V3/KeyStoreUpdater.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/Common/SyncStore.h"
#include "Telemetry/TelemetryClientFactory.h"
#include "Telemetry/V3/TelemetryClient.h"
#include "Telemetry/V6/TelemetryKeyValueHelper.h"

namespace
{
std::string Bytes(const ConstTuple& t)
{
    return std::string(t.Data(), t.Size());
}

// A store shared by the fakes: encoded key -> encoded value, in byte order.
struct Store
{
    std::mutex mutex;
    std::map<std::string, std::string> entries;
    int commits = 0;
    int fetches = 0;
};

class RecordingBatch : public TupleWriteBatch
{
public:
    void Put(const ConstTuple& key, const ConstTuple& value) override { puts[Bytes(key)] = Bytes(value); }
    void Delete(const ConstTuple&) override {}
    void Visit(const Visitor&) override {}
    size_t GetCount() const override { return puts.size(); }
    void PutRange(const TupleRange&) override {}
    void DeleteRange(const TupleRange&) override {}
    std::map<std::string, std::string> puts;
};

class FakeKeyStore : public CallableActor<TupleKeyStore>
{
public:
    explicit FakeKeyStore(std::shared_ptr<Store> store) : m_store(std::move(store)) {}
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return std::make_shared<RecordingBatch>(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        ++m_store->commits;
        for (const auto& [k, v] : static_cast<RecordingBatch&>(*batch).puts)
            m_store->entries[k] = v;
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery&) const override { return nullptr; }
    void Flush() override {}

private:
    std::shared_ptr<Store> m_store;
};

// Iterates a list of (key, value) byte strings.
class ListIterator : public TupleIterator
{
public:
    explicit ListIterator(std::vector<std::pair<std::string, std::string>> items) : m_items(std::move(items)) {}
    bool IsValid() const override { return m_at < m_items.size(); }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return ConstTuple(m_items[m_at].first); }
    ConstTuple GetValue() const override { return ConstTuple(m_items[m_at].second); }
    void MoveFirst() override { m_at = 0; }
    void MoveNext() override { ++m_at; }

private:
    std::vector<std::pair<std::string, std::string>> m_items;
    size_t m_at = 0;
};

// Answers each single-key fetch with the stored entry in its boxed form (partition 1, nested value).
class FakeSyncStore : public CallableActor<SyncStore>
{
public:
    explicit FakeSyncStore(std::shared_ptr<Store> store) : m_store(std::move(store)) {}
    FetchResult FetchData(const FetchQuery& query) override
    {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        ++m_store->fetches;
        std::vector<BoxedKeyValue> items;
        auto it = m_store->entries.find(Bytes(query.range.Begin().Unboxed()));
        if (it != m_store->entries.end())
        {
            const Tuple key = Tuple::Make(uint8_t{1}).Combine(ConstTuple(it->first));
            const Tuple value = Tuple::Make(ConstTuple(it->second));
            items.push_back(BoxedKeyValue::FromBoxed(key, value));
        }
        size_t next = 0;
        auto data = std::make_unique<StagePersistentIterator>(
            [&]() { return next < items.size() ? std::move(items[next++]) : BoxedKeyValue(); }, nullptr);
        FetchResult result;
        result.data = std::make_unique<StageKeyRangeData>(query.range, std::move(data), Tuple());
        return result;
    }
    ApplyDataResult ApplyData(StageKeyRangeData*, const StageStoreTime&) override { return {}; }
    StageProcResult InvokeStageProc(const ProcParams&) override
    {
        VELOR_THROW(NotImplementedException("This operation is not implemented."));
    }

private:
    std::shared_ptr<Store> m_store;
};

// Answers with wrapped keys: the first entry in the (3, x, key) form, the others in the (0, key) form.
class FakeV3Store : public CallableActor<V3::KeyStoreUpdater>
{
public:
    explicit FakeV3Store(std::shared_ptr<Store> store) : m_store(std::move(store)) {}
    VersionVector GetSyncTime() override { return {}; }
    std::unique_ptr<TupleIterator> FetchUpdates(VersionVector*, VersionVector*, uint64_t, VersionVector*,
                                                const V3::FetchUpdatesOptions&) override
    {
        VELOR_THROW(NotImplementedException("This operation is not implemented."));
    }
    uint64_t ApplyUpdates(TupleIterator*, const VersionVector&, const VersionVector&) override
    {
        VELOR_THROW(NotImplementedException("This operation is not implemented."));
    }
    void ApplyRanges(TupleIterator*, const VersionVector&) override
    {
        VELOR_THROW(NotImplementedException("This operation is not implemented."));
    }
    std::shared_ptr<TupleIterator> FetchRanges(const std::vector<TupleRange>& ranges, VersionVector*,
                                               const V3::FetchRangesOptions& options) override
    {
        EXPECT_TRUE(options.flag);
        std::lock_guard<std::mutex> lock(m_store->mutex);
        std::vector<std::pair<std::string, std::string>> items;
        for (const auto& range : ranges)
        {
            auto it = m_store->entries.find(Bytes(range.Begin()));
            if (it == m_store->entries.end())
                continue;
            const ConstTuple key(it->first);
            const Tuple wrapped =
                items.empty() ? Tuple::Make(uint8_t{3}, uint8_t{9}, key) : Tuple::Make(uint8_t{0}, key);
            items.emplace_back(Bytes(wrapped), it->second);
        }
        return std::make_shared<ListIterator>(std::move(items));
    }

private:
    std::shared_ptr<Store> m_store;
};

class TelemetryClientTest : public ::testing::Test
{
protected:
    std::shared_ptr<ActorRefBase> Client(VolmarkVersion version, NodeId node, bool recording = true)
    {
        keyStore = system.CreateActorOf("KeyStore" + std::to_string(n), [this] { return new FakeKeyStore(store); });
        syncStore = system.CreateActorOf("SyncStore" + std::to_string(n),
                                         [this, version]() -> Actor*
                                         {
                                             if (version < VolmarkV4)
                                                 return new FakeV3Store(store);
                                             return new FakeSyncStore(store);
                                         });
        return system.CreateActorOf("TelemetryClient" + std::to_string(n++), [=, this]
                                    { return CreateTelemetryClient(version, node, keyStore, syncStore, recording); });
    }

    ActorSystem system;
    std::shared_ptr<Store> store = std::make_shared<Store>();
    std::shared_ptr<ActorRefBase> keyStore, syncStore;
    int n = 0;
};
} // namespace

TEST(TelemetryKeys, GoldenKeyBytesAndAccessors)
{
    const Tuple key = V6::TelemetryKeyValueHelper::Create(NodeId(7), "MachineName");
    const std::string golden("\x02\x0D"
                             "\x03\x07\x00\x00\x00"
                             "\x01\x0B\x00"
                             "MachineName\x00",
                             22);
    EXPECT_EQ(Bytes(key), golden);
    EXPECT_EQ(key.ElementCount(), 3u);
    EXPECT_EQ(V6::TelemetryKeyValueHelper::GetNodeId(key).value, 7u);
    EXPECT_EQ(V6::TelemetryKeyValueHelper::GetMetricName(key), "MachineName");
    EXPECT_THROW(V6::TelemetryKeyValueHelper::GetNodeId(Tuple::Make(uint8_t{13}, std::string("x"))),
                 AssertionFailedException);
    EXPECT_THROW(V6::TelemetryKeyValueHelper::GetMetricName(Tuple::Make(uint8_t{13}, uint32_t{7})),
                 AssertionFailedException);

    V6::TelemetryRecords records;
    records.Add("OS", "Linux").Add("OS", "Other");
    ASSERT_EQ(records.records.size(), 1u);
    EXPECT_EQ(Bytes(records.records.at("OS")), Bytes(Tuple::Make(std::string("Other"))));
}

TEST_F(TelemetryClientTest, V6WritesOneBatchAndReadsInKeyOrder)
{
    auto client = Client(VolmarkV6, NodeId(7));
    V6::TelemetryRecords records;
    records.Add("MachineName", "host-a").Add("User", "alice");
    ExternCall(MessagePriority::Normal, client, &V6::TelemetryClientBase::RecordMetrics, records);
    EXPECT_EQ(store->commits, 1);
    EXPECT_EQ(store->entries.size(), 2u);

    const std::vector<V6::TelemetryKey> keys = {
        {"User", NodeId(7)}, {"Missing", NodeId(7)}, {"MachineName", NodeId(7)}};
    const auto read = ExternCall(MessagePriority::Normal, client, &V6::TelemetryClientBase::ReadMetrics, keys);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].metricName, "User");
    EXPECT_EQ(Bytes(read[0].value), Bytes(Tuple::Make(std::string("alice"))));
    EXPECT_EQ(read[1].metricName, "MachineName");
    EXPECT_EQ(read[1].nodeId.value, 7u);
    EXPECT_EQ(store->fetches, 3);

    const auto none = ExternCall(MessagePriority::Normal, client, &V6::TelemetryClientBase::ReadMetrics,
                                 std::vector<V6::TelemetryKey>{});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(store->fetches, 3); // no fetch for no keys
    ExternCall(MessagePriority::Normal, client, &V6::TelemetryClientBase::RecordMetrics, V6::TelemetryRecords{});
    EXPECT_EQ(store->commits, 2); // an empty set still commits one batch
}

TEST_F(TelemetryClientTest, RecordingDisabledTouchesNothing)
{
    auto client = Client(VolmarkV10, NodeId(1), false);
    V6::TelemetryRecords records;
    records.Add("x", "y");
    ExternCall(MessagePriority::Normal, client, &V6::TelemetryClientBase::RecordMetrics, records);
    EXPECT_EQ(store->commits, 0);
    EXPECT_TRUE(store->entries.empty());
}

TEST_F(TelemetryClientTest, V3UnwrapsBothKeyForms)
{
    auto client = Client(VolmarkV3, NodeId(4));
    V6::TelemetryRecords records;
    records.Add("A", "1").Add("B", "2");
    ExternCall(MessagePriority::Normal, client, &V6::TelemetryClientBase::RecordMetrics, records);
    const auto read = ExternCall(MessagePriority::Normal, client, &V6::TelemetryClientBase::ReadMetrics,
                                 std::vector<V6::TelemetryKey>{{"A", NodeId(4)}, {"B", NodeId(4)}, {"C", NodeId(4)}});
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].metricName, "A");
    EXPECT_EQ(read[1].metricName, "B");
    EXPECT_EQ(read[1].nodeId.value, 4u);
    EXPECT_EQ(Bytes(read[1].value), Bytes(Tuple::Make(std::string("2"))));
}

TEST(TelemetryClientFactory, ChoosesTheClientByFormat)
{
    ActorSystem system;
    for (VolmarkVersion v : {VolmarkV3, VolmarkV4, VolmarkV6, VolmarkV11})
    {
        std::unique_ptr<Actor> actor(CreateTelemetryClient(v, NodeId(1), nullptr, nullptr, true));
        EXPECT_EQ(dynamic_cast<V3::TelemetryClient*>(actor.get()) != nullptr, v < VolmarkV4) << int(v);
        EXPECT_NE(dynamic_cast<V6::TelemetryClient*>(actor.get()), nullptr);
    }
}
