// Random operations against a plain model: puts, deletes and partial puts in batches, commits, reads with
// random limits, local range clears, flushes, and close and reopen. At every reopen the raw records must
// be exactly the model's (one state record per inner key, one index record per state record holding its
// space), and the own sync-time entry the number of commits. The seed is printed; one long run on the
// memory engine, one short run on LMDB.

#include <gtest/gtest.h>

#include <random>

#include "TestSupport/TempDir.h"
#include "TestSupport/TestSeed.h"
#include "VersionedStoreFixture.h"

using namespace V3;
using namespace VersionedTest;

namespace
{
constexpr int EMPTY = -1;
constexpr int ANY = -2;
constexpr int ANY_SUFFIX = -3;
constexpr NodeId NODE = 9;

Tuple ToTuple(const std::vector<int>& elements)
{
    Tuple tuple;
    for (int e : elements)
    {
        if (e == EMPTY)
            tuple.Put(TupleElement(TupleElementEmptyType{}));
        else if (e == ANY)
            tuple.Put(TupleElement(TupleElementAnyType{}));
        else if (e == ANY_SUFFIX)
            tuple.Put(TupleElement(TupleElementAnySuffixType{}));
        else
            tuple.Put(TupleElement(static_cast<uint32_t>(e)));
    }
    return tuple;
}

struct Entry
{
    bool live = false;
    std::vector<int> value;
    Version version;
    Version creation;
};

class Model
{
public:
    std::map<std::string, Entry> entries;
    uint64_t commits = 0;

    // One committed batch: name -> nothing (delete) or the elements of a put (partial when it holds markers).
    void Commit(const std::map<std::string, std::optional<std::vector<int>>>& batch)
    {
        const Version version(NODE, ++commits);
        for (const auto& [name, update] : batch)
        {
            Entry& entry = entries[name];
            const bool existed = entry.version != Version::Zero;
            const Version creation = existed ? entry.creation : version;
            if (update)
                entry.value = Merge(entry.live ? entry.value : std::vector<int>(), *update);
            else
                entry.value.clear();
            entry.live = update.has_value();
            entry.version = version;
            entry.creation = creation;
        }
    }

    static std::vector<int> Merge(std::vector<int> result, const std::vector<int>& update)
    {
        if (update.empty())
            return {};
        bool keep = false;
        for (size_t i = 0; i < update.size(); ++i)
        {
            if (update[i] == ANY_SUFFIX)
            {
                keep = true;
                continue;
            }
            if (result.size() <= i)
                result.resize(i + 1, EMPTY);
            if (update[i] != ANY)
                result[i] = update[i];
        }
        if (!keep)
            result.resize(update.size(), EMPTY);
        return result;
    }

    RawRecords Expected() const
    {
        RawRecords raw;
        for (const auto& [name, entry] : entries)
        {
            const uint8_t space = entry.live ? KeySpaceId::Live : KeySpaceId::Deleted;
            const Tuple state = KeySpaceState::Create(space, Key(name), entry.version, entry.creation);
            raw[state.ToString()] = entry.live ? ToTuple(entry.value).ToString() : std::string();
            raw[KeySpace::ToVersionKey(state).ToString()] = std::string(1, static_cast<char>(space));
        }
        return raw;
    }
};

std::string Name(int i)
{
    char text[8];
    std::snprintf(text, sizeof text, "k%02d", i);
    return text;
}

void RunModel(unsigned seed, int operations, const boost::filesystem::path& directory)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("model seed %u\n", seed);
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    auto params = Params(NODE);
    params.partialValues = true;
    TestStore store(params, directory);
    Model model;

    auto check = [&](const char* when)
    {
        SCOPED_TRACE(when);
        store.Stop();
        RawRecords raw = store.Raw();
        const std::string syncKey = KeySpaceMeta::GetSyncTimeKey().ToString();
        ASSERT_TRUE(raw.count(syncKey));
        EXPECT_EQ(VersionVector::Deserialize(ToMemRange(raw[syncKey]))[NODE], model.commits);
        raw.erase(syncKey);
        EXPECT_TRUE(raw == model.Expected()) << raw.size() << " records, the model " << model.Expected().size();
        EXPECT_TRUE(store.CorruptionReports().empty());
        store.Start();
    };

    for (int op = 0; op < operations; ++op)
    {
        const int kind = pick(0, 99);
        if (kind < 55)
        {
            std::map<std::string, std::optional<std::vector<int>>> batch;
            const int writes = pick(0, 5);
            for (int w = 0; w < writes; ++w)
            {
                const std::string name = Name(pick(0, 29));
                if (pick(0, 3) == 0)
                {
                    batch[name] = std::nullopt;
                    continue;
                }
                std::vector<int> update;
                const int length = pick(1, 4);
                for (int i = 0; i < length; ++i)
                    update.push_back(pick(0, 2) == 0 ? ANY : pick(0, 1000));
                if (pick(0, 4) == 0)
                    update.push_back(ANY_SUFFIX);
                batch[name] = update;
            }
            std::vector<std::pair<Tuple, std::optional<Tuple>>> writesOut;
            for (const auto& [name, update] : batch)
                writesOut.emplace_back(Key(name), update ? std::optional<Tuple>(ToTuple(*update)) : std::nullopt);
            store.Commit(writesOut);
            model.Commit(batch);
        }
        else if (kind < 80)
        {
            int a = pick(0, 29), b = pick(0, 29);
            if (a > b)
                std::swap(a, b);
            QueryLimit limit;
            if (pick(0, 1))
                limit.maxKeys = pick(0, 8);
            if (pick(0, 1))
                limit.maxSize = pick(0, 150);
            bool truncated = false;
            const auto got = store.Read(Key(Name(a)), Key(Name(b)), limit, &truncated);
            std::vector<std::pair<Tuple, Tuple>> expected;
            bool expectTruncated = false;
            uint64_t size = 0;
            const bool unlimited =
                limit.maxKeys == QueryLimit::UNLIMITED_KEYS && limit.maxSize == QueryLimit::UNLIMITED_SIZE;
            for (auto it = model.entries.lower_bound(Name(a)); it != model.entries.upper_bound(Name(b)); ++it)
            {
                if (!it->second.live)
                    continue;
                const Tuple key = Key(it->first);
                const Tuple value = ToTuple(it->second.value);
                size += key.Size() + value.Size();
                if (!unlimited && (size > limit.maxSize || expected.size() >= limit.maxKeys))
                {
                    expectTruncated = true;
                    break;
                }
                expected.emplace_back(key, value);
            }
            ASSERT_EQ(got.size(), expected.size()) << "read " << Name(a) << ".." << Name(b) << " op " << op;
            for (size_t i = 0; i < got.size(); ++i)
            {
                EXPECT_TRUE(got[i].first.BytesEqual(expected[i].first)) << got[i].first;
                EXPECT_TRUE(got[i].second.BytesEqual(expected[i].second))
                    << got[i].second << " vs " << expected[i].second;
            }
            EXPECT_EQ(truncated, expectTruncated);
        }
        else if (kind < 86)
        {
            int a = pick(0, 29), b = pick(0, 29);
            if (a > b)
                std::swap(a, b);
            store.Call(&KeyStoreControl::ClearLocalRange,
                       KeyRangeQuery(TupleRange(Key(Name(a)), Key(Name(b))), 0, QueryLimit()));
            model.entries.erase(model.entries.lower_bound(Name(a)), model.entries.upper_bound(Name(b)));
        }
        else if (kind < 93)
            store.Call(&TupleKeyStore::Flush);
        else if (kind < 97)
            check("close and reopen");
        else
        {
            store.Reopen();
            check("engine reopened");
        }
        if (::testing::Test::HasFatalFailure())
            return;
    }
    check("the end");
}
} // namespace

TEST(VersionedKeyStoreModel, MemoryEngine)
{
    RunModel(static_cast<unsigned>(TestSeed()), 400, {});
}

TEST(VersionedKeyStoreModel, Lmdb)
{
    TempDir dir;
    RunModel(static_cast<unsigned>(TestSeed()), 80, dir.Path());
}
