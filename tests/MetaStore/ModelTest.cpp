// The client stack against a plain model, on both engines: random puts, partial puts, deletes, batches,
// range marks, reads, procedure calls, remote data and times, collection of tombstones, clean reopenings and
// crashes (the key store as it was at a moment, reopened). After every step: the read equals the model, an
// unfiltered read shows the tombstones with their old content, the index equals one recomputed from the
// model, the checksum equals an independent MD5 scan of the raw key store, and our modification times
// rise strictly.
//
// The seed is printed; VELOR_TEST_SEED=<n> repeats a run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>

#include "ClientStack.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/PartialValue.h"
#include "MetaStoreTestSupport.h"
#include "RawChecksum.h"

using namespace MetaStoreTest;

namespace
{
constexpr NodeId NODE = 11;

struct TupleLess
{
    bool operator()(const Tuple& a, const Tuple& b) const { return a.Compare(b, true) < 0; }
};

// What the store should hold: live records and tombstones (with the content they keep).
struct Model
{
    std::map<Tuple, Tuple, TupleLess> live;
    std::map<Tuple, Tuple, TupleLess> tombs;

    void Put(const Tuple& key, const Tuple& value)
    {
        live[key] = value;
        tombs.erase(key);
    }
    void LocalDelete(const Tuple& key)
    {
        auto found = live.find(key);
        if (found != live.end())
        {
            tombs[key] = found->second;
            live.erase(found);
        }
        else if (!tombs.count(key))
            tombs[key] = Tuple();
    }
    const Tuple* Live(const Tuple& key) const
    {
        auto found = live.find(key);
        return found == live.end() ? nullptr : &found->second;
    }
};

uint64_t SeedOf()
{
    if (const char* fixed = std::getenv("VELOR_TEST_SEED"))
        return std::strtoull(fixed, nullptr, 10);
    return std::random_device()();
}

class ModelTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        seed = SeedOf();
        std::cout << "ModelTest " << GetParam().name << " seed=" << seed << std::endl;
        random.seed(seed);
        keyStore = GetParam().open(dirs.emplace_back(std::make_unique<TempDir>())->Path());
        Reopen(true);
    }

    void Reopen(bool startEmpty)
    {
        stack = std::make_unique<ClientStack>(keyStore, NODE, startEmpty);
        stack->store->Open();
        stack->store->RegisterIndex(RecordIndex());
        stack->store->RegisterReadOnlyProcedure("List", List);
        ASSERT_TRUE(stack->reports->empty()) << stack->reports->front().text;
    }

    // The key store as a crash at this moment leaves it: a copy, which the stack continues on.
    void Crash()
    {
        std::shared_ptr<KeyStore> copy = GetParam().open(dirs.emplace_back(std::make_unique<TempDir>())->Path());
        auto batch = copy->CreateWriteBatch();
        for (auto it = keyStore->GetIterator(KeyRange(), nullptr); it->IsValid(); it->MoveNext())
            batch->Put(it->GetKey(), it->GetValue());
        copy->CommitWrites(batch);
        stack.reset();
        keyStore = copy;
        Reopen(false);
    }

    static void List(MetaStoreProcContext* context, const ProcParams& params)
    {
        const TupleRange range(params.first, params.second);
        auto it = context->GetIterator(
            std::make_unique<KeyRangeQuery>(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()).get());
        const ProcDataResultStatus status = context->AddDataResult(range, params.first, it.get(), true, false);
        context->SetScalarResult(Tuple::Make(uint32_t(status.isTruncated)));
    }

    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
    bool Chance(int percent) { return Pick(100) < size_t(percent); }

    Tuple Key()
    {
        switch (Pick(6))
        {
        case 0:
            return Tuple::Make(std::string("rec"), uint32_t(Pick(6)));
        case 1:
            return Tuple::Make(TupleElementEmpty, std::string("e") + std::to_string(Pick(2)));
        case 2:
            return Tuple::Make(std::string(Pick(2) ? "K" : "k") + std::to_string(Pick(4)));
        default:
            return Tuple::Make(std::string("k") + std::to_string(Pick(12)));
        }
    }
    Tuple Value()
    {
        const int size = Chance(3) ? 70000 : Chance(10) ? 300 : int(1 + Pick(12));
        const std::string name = "n" + std::to_string(Pick(4));
        return Tuple::Make<Tuple::Adaptive>(name, std::string(size, char('a' + Pick(26))));
    }
    Tuple Partial()
    {
        switch (Pick(4))
        {
        case 0:
            return Tuple::Make(TupleElementAny, std::string("x") + std::to_string(Pick(9)), TupleElementAnySuffix);
        case 1:
            return Tuple::Make(std::string("n") + std::to_string(Pick(4)), TupleElementAnySuffix);
        case 2:
            return Tuple::Make(TupleElementAny, std::string("y"));
        default:
            return Tuple::Make(TupleElementAny, TupleElementAny, TupleElementAny, std::string("z"));
        }
    }
    TupleRange SomeRange()
    {
        std::string a = "k" + std::to_string(Pick(12));
        std::string b = "k" + std::to_string(Pick(12));
        if (b < a)
            std::swap(a, b);
        return TupleRange(Tuple::Make(a), Tuple::Make(b));
    }

    // ---- operations

    // Reads see the writes of a batch applied one after the other; a key whose last write is a delete
    // keeps, as its tombstone, what it held before the batch.
    void LocalBatch(size_t writes)
    {
        struct Final
        {
            bool deleted = false;
            Tuple live;
        };
        std::map<Tuple, Final, TupleLess> finals;
        auto batch = stack->store->CreateWriteBatch();
        for (size_t i = 0; i < writes; ++i)
        {
            const Tuple key = Key();
            auto found = finals.find(key);
            if (found == finals.end())
            {
                const Tuple* stored = model.Live(key);
                found = finals.emplace(key, Final{!stored, stored ? *stored : Tuple()}).first;
            }
            Final& final = found->second;
            const int what = int(Pick(10));
            if (what < 8)
            {
                const Tuple value = what < 5 ? Value() : Partial();
                batch->Put(key, value);
                final.live = PartialValue::Materialize(final.deleted ? ConstTuple() : ConstTuple(final.live), value);
                final.deleted = false;
            }
            else
            {
                batch->Delete(key);
                final.deleted = true;
            }
            if (Chance(10))
                batch->PutRange(SomeRange());
            if (Chance(5))
                batch->DeleteRange(SomeRange());
        }
        stack->store->Commit(batch);
        for (const auto& [key, final] : finals)
        {
            if (final.deleted)
                model.LocalDelete(key);
            else
                model.Put(key, final.live);
        }
        if (!finals.empty())
            CheckStamp(finals.begin()->first);
    }

    // Remote times: puts stored as given (a stamp of another node is cleared, one of ours moves our clock
    // past it), tombstones deleting what is stored under their key and dropped where nothing is.
    void RemoteTimes()
    {
        MetaStoreUpdates remote(MetaStoreUpdates::RemoteTime);
        std::map<Tuple, std::optional<Tuple>, TupleLess> data; // none: a remote tombstone
        std::map<Tuple, uint64_t, TupleLess> stamps;           // our stamps; a later update of a key wins
        const size_t count = 1 + Pick(4);
        for (size_t i = 0; i < count; ++i)
        {
            const Tuple key = Key();
            BoxedValue value = BoxedValue::FromUnboxed(Chance(30) ? T("remote time tomb") : Value(), nullptr);
            if (Chance(30))
            {
                value.SetKeyState(1);
                data[key] = std::nullopt;
            }
            else
                data[key] = value.Unboxed();
            stamps.erase(key);
            if (Chance(30))
            {
                stamps[key] = lastStamp + 5000 + Pick(20000);
                value.SetModTime(Version(NODE, stamps[key]));
            }
            else if (Chance(30))
                value.SetModTime(Version(NODE + 1, 1 + Pick(100000)));
            remote.AddPut(BoxedKey::FromUnboxed(KeyPartition::App, key), std::move(value));
        }
        uint64_t ours = 0;
        for (const auto& [key, stamp] : stamps)
            ours = std::max(ours, stamp);
        stack->sync->ApplyRemote(std::move(remote));
        for (const auto& [key, value] : data)
        {
            if (value)
                model.Put(key, *value);
            else
            {
                model.live.erase(key);
                model.tombs.erase(key);
            }
        }
        // Our next local stamp must lie beyond the one the hub returned.
        lastStamp = std::max(lastStamp, ours);
    }

    void RemoteApply()
    {
        // Ranges of plain keys, of indexed records (their index entries follow the data), or over the index
        // entries, which the hub never holds: they stay as the records make them.
        TupleRange range = SomeRange();
        if (Chance(35))
        {
            uint32_t a = uint32_t(Pick(6)), b = uint32_t(Pick(6));
            if (b < a)
                std::swap(a, b);
            range = TupleRange(Tuple::Make(std::string("rec"), a), Tuple::Make(std::string("rec"), b));
        }
        else if (Chance(20))
        {
            // Ranges over the index entries: of plain keys too, or of records as well.
            range = TupleRange(Tuple::Make(std::string("i")), Tuple::Make(std::string(Chance(50) ? "k5" : "s")));
        }
        MetaStoreUpdates remote(MetaStoreUpdates::RemoteData);
        remote.SetRange(BoxedRange::MakeAppRange(range));
        std::map<Tuple, std::optional<Tuple>, TupleLess> data; // none: a remote tombstone
        const size_t count = Pick(4);
        for (size_t i = 0; i < count + 1; ++i)
        {
            Tuple key = Key();
            const bool inside = key.Compare(range.Begin(), true) >= 0 && key.Compare(range.End(), true) <= 0;
            if (!inside && !Chance(60))
                continue; // some updates of the set lie outside its range
            if (Chance(15))
            {
                BoxedValue tomb = BoxedValue::FromUnboxed(T("remote tomb"), nullptr);
                tomb.SetKeyState(1);
                remote.AddPut(BoxedKey::FromUnboxed(KeyPartition::App, key), std::move(tomb));
                data[key] = std::nullopt;
            }
            else
            {
                const Tuple value = Value();
                remote.AddPut(BoxedKey::FromUnboxed(KeyPartition::App, key), BoxedValue::FromUnboxed(value, nullptr));
                data[key] = value;
            }
        }
        stack->sync->ApplyRemote(std::move(remote));
        // The range now holds exactly the data; keys outside it are written as given.
        auto inRange = [&](const Tuple& key)
        { return key.Compare(range.Begin(), true) >= 0 && key.Compare(range.End(), true) <= 0 && !IsIndexKey(key); };
        for (auto* map : {&model.live, &model.tombs})
            for (auto it = map->begin(); it != map->end();)
                it = inRange(it->first) && !data.count(it->first) ? map->erase(it) : std::next(it);
        for (const auto& [key, value] : data)
        {
            if (value)
                model.Put(key, *value);
            else
            {
                model.live.erase(key);
                model.tombs[key] = T("remote tomb");
            }
        }
    }

    // The synchronizer's collection: the first tombstones in key order go for good.
    void Collect()
    {
        const size_t count = 1 + Pick(4);
        stack->sync->ExecuteAndScheduleGC(count);
        for (size_t i = 0; i < count && !model.tombs.empty(); ++i)
            model.tombs.erase(model.tombs.begin());
    }

    static bool IsIndexKey(const ConstTuple& key)
    {
        return key.ElementCount() > 0 && key.Get(0).GetType() == TupleElementType::String &&
               key.Get(0).TextAsString() == "idx";
    }

    void Procedure()
    {
        const TupleRange range = SomeRange();
        const uint64_t keys = 1 + Pick(6);
        const MetaStoreProcResult result = stack->store->InvokeProc(
            ProcParams("List", range.Begin(), range.End(), ProcParams::UNLIMITED_SIZE, keys, std::nullopt));
        std::vector<std::string> expected;
        for (const auto& [key, value] : model.live)
            if (key.Compare(range.Begin(), true) >= 0 && key.Compare(range.End(), true) <= 0)
                expected.push_back(key.ToPrettyString() + "=" + value.ToPrettyString());
        const size_t admitted = std::max<uint64_t>(keys, 2);
        const bool truncated = expected.size() > admitted;
        if (truncated)
            expected.resize(admitted);
        std::vector<std::string> got;
        ASSERT_EQ(result.data.size(), 1u);
        auto& data = *result.data[0].data;
        for (data.MoveFirst(); data.IsValid(); data.MoveNext())
            got.push_back(data.GetKey().ToPrettyString() + "=" + data.GetValue().ToPrettyString());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(result.result.ToPrettyString(), truncated ? "(1)" : "(0)");
    }

    // The stamp of a key just written locally: ours, and above every earlier stamp.
    void CheckStamp(const Tuple& key)
    {
        StageQuery query = StageQuery::MakeSingleton(BoxedKey::FromUnboxed(KeyPartition::App, key));
        query.stageFlags = StageQuery::UNFILTERED;
        auto it = stack->store->FindRole<StageAccessor>()->GetIterator(query);
        ASSERT_TRUE(it->IsValid());
        const std::optional<Version> stamp = it->GetValue().GetModTime();
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->GetNodeId(), NODE);
        EXPECT_GT(stamp->GetValue(), lastStamp);
        lastStamp = stamp->GetValue();
    }

    // ---- checks

    std::map<Tuple, Tuple, TupleLess> ExpectedIndex() const
    {
        std::map<Tuple, Tuple, TupleLess> index;
        const MetaStoreIndexBuilder builder = RecordIndex();
        for (const auto& [key, value] : model.live)
        {
            KeyValue entry = builder.maker(ConstKeyValue{key, value});
            if (!entry.key.IsEmpty())
                index[entry.key] = entry.value;
        }
        return index;
    }

    void Check(const std::string& step)
    {
        SCOPED_TRACE("seed=" + std::to_string(seed) + " step " + step);
        const auto index = ExpectedIndex();

        std::vector<std::string> expected;
        std::map<Tuple, Tuple, TupleLess> visible = model.live;
        for (const auto& [key, value] : index)
            visible[key] = value;
        for (const auto& [key, value] : visible)
            expected.push_back(key.ToPrettyString() + "=" + value.ToPrettyString());
        ASSERT_EQ(ReadAll(*stack->store), expected);

        std::vector<std::string> unfiltered;
        StageQuery query(BoxedRange::MakeEntireRange(KeyPartition::App));
        query.stageFlags = StageQuery::UNFILTERED;
        for (auto it = stack->store->FindRole<StageAccessor>()->GetIterator(query); it->IsValid(); it->MoveNext())
        {
            if (it->GetValue().GetKeyState() == ConstBoxedValue::DELETED)
                unfiltered.push_back(it->GetKey().Unboxed().ToPrettyString() + "=" +
                                     it->GetValue().Unboxed().ToPrettyString());
        }
        std::vector<std::string> tombs;
        for (const auto& [key, value] : model.tombs)
            tombs.push_back(key.ToPrettyString() + "=" + value.ToPrettyString());
        ASSERT_EQ(unfiltered, tombs);

        const RawDigest raw = RawChecksum(*keyStore);
        ASSERT_TRUE(stack->Hash().IsChecksumTrusted());
        ASSERT_EQ(std::memcmp(stack->Hash().GetCurrentChecksum().data(), raw.data(), 16), 0);
        ASSERT_TRUE(stack->reports->empty()) << stack->reports->front().text;
    }

    uint64_t seed = 0;
    std::mt19937_64 random;
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::shared_ptr<KeyStore> keyStore;
    std::unique_ptr<ClientStack> stack;
    Model model;
    uint64_t lastStamp = 0;
};

TEST_P(ModelTest, RandomOperationsMatchTheModel)
{
    for (int step = 0; step < 400; ++step)
    {
        const size_t what = Pick(100);
        std::string name;
        if (what < 45)
        {
            name = "write";
            LocalBatch(1);
        }
        else if (what < 65)
        {
            name = "batch";
            LocalBatch(2 + Pick(6));
        }
        else if (what < 73)
        {
            name = "remote";
            RemoteApply();
        }
        else if (what < 77)
        {
            name = "remote times";
            RemoteTimes();
        }
        else if (what < 85)
        {
            name = "procedure";
            Procedure();
        }
        else if (what < 89)
        {
            name = "collect";
            Collect();
        }
        else if (what < 94)
        {
            name = "reopen";
            stack->store->Close();
            stack->store->Open();
        }
        else
        {
            name = "crash";
            Crash();
        }
        Check(std::to_string(step) + " " + name);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ModelTest, ::testing::ValuesIn(Engines()),
                         [](const auto& info) { return info.param.name; });
} // namespace
