// Writers, snapshot readers, the flush thread and backups on one LMDB store at once, compared with a
// model of what was committed. Meant to run under ThreadSanitizer as well. The writers commit more live
// data than the initial map holds, so the map always grows while the others run, and their last round
// waits until every other thread has done a round of its own, so each really ran beside them.

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBExceptions.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStoreTestUtil.h"
#include "Platform/SystemException.h"

using namespace KeyStoreTest;

TEST(LMDBConcurrencyTest, WritersReadersFlushesAndBackupsAgreeWithAModel)
{
    TempDir dir;
    LMDBStore store(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
    store.Open(dir.Path() / "db", PersistentKeyStore::ResourcePolicy::Reuse);

    constexpr int WRITERS = 2;
    constexpr int ROUNDS = 150;
    constexpr size_t VALUE_BYTES = 1000;
    static_assert(WRITERS * ROUNDS * 10 * VALUE_BYTES > LMDBStore::INITIAL_DB_SIZE,
                  "the live data must outgrow the initial map");
    // Each writer owns its keys, so each keeps its own model; they are merged at the end.
    std::vector<std::map<std::string, std::string>> models(WRITERS);
    std::atomic<int> writersLeft{WRITERS};
    std::atomic<int> snapshotChecks{0};
    std::atomic<int> invalidated{0};
    std::atomic<int> backups{0};
    std::atomic<int> flushes{0};
    std::atomic<int> backupAttempts{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w)
    {
        threads.emplace_back(
            [&, w]
            {
                const std::string value(VALUE_BYTES, static_cast<char>('a' + w));
                for (int round = 0; round < ROUNDS; ++round)
                {
                    if (round == ROUNDS - 1)
                        while (snapshotChecks + invalidated == 0 || flushes == 0 || backupAttempts == 0)
                            std::this_thread::yield();
                    // A batch writes the pair (w, round) twice under two keys; readers check they agree.
                    auto batch = store.CreateWriteBatch();
                    const std::string stamp = std::to_string(round) + value;
                    for (int i = 0; i < 10; ++i)
                        batch->Put(R(K("w" + std::to_string(w) + "-" + std::to_string(round * 10 + i))), R(stamp));
                    batch->Put(R(K("pair" + std::to_string(w) + "a")), R(stamp));
                    batch->Put(R(K("pair" + std::to_string(w) + "b")), R(stamp));
                    store.CommitWrites(batch);
                    auto& model = models[w];
                    for (int i = 0; i < 10; ++i)
                        model[K("w" + std::to_string(w) + "-" + std::to_string(round * 10 + i))] = stamp;
                    model[K("pair" + std::to_string(w) + "a")] = stamp;
                    model[K("pair" + std::to_string(w) + "b")] = stamp;
                }
                --writersLeft;
            });
    }
    threads.emplace_back(
        [&]
        {
            while (writersLeft > 0)
            {
                auto snapshot = store.CreateSnapshot();
                try
                {
                    for (int w = 0; w < WRITERS; ++w)
                    {
                        const std::string a = K("pair" + std::to_string(w) + "a");
                        if (store.Exists(R(a), snapshot.get()))
                        {
                            EXPECT_EQ(ValueOf(store, a, snapshot.get()),
                                      ValueOf(store, K("pair" + std::to_string(w) + "b"), snapshot.get()));
                        }
                    }
                    auto it = store.GetIterator(KeyRange(), snapshot.get());
                    for (int n = 0; it->IsValid() && n < 50; ++n)
                        it->MoveNext();
                    ++snapshotChecks;
                }
                catch (const InvalidIteratorException&)
                {
                    ++invalidated; // the map grew under this snapshot: expected, never a crash
                }
                store.ReleaseSnapshot(std::move(snapshot));
            }
        });
    threads.emplace_back(
        [&]
        {
            while (writersLeft > 0)
            {
                store.Flush();
                ++flushes;
                std::this_thread::yield();
            }
        });
    threads.emplace_back(
        [&]
        {
            for (int n = 0; writersLeft > 0; ++n)
            {
                try
                {
                    store.Backup(dir.Path() / ("backup" + std::to_string(n % 2)));
                    ++backups;
                }
                catch (const SystemException&)
                {
                    // cancelled or refused by a growth of the map
                }
                ++backupAttempts;
            }
        });
    for (auto& t : threads)
        t.join();

    std::map<std::string, std::string> model;
    for (const auto& m : models)
        model.insert(m.begin(), m.end());
    EXPECT_GT(snapshotChecks + invalidated, 0);
    EXPECT_GT(store.GetStats().lmdbStats->expansions, 0);
    std::map<std::string, std::string> content;
    auto it = store.GetIterator(KeyRange(), nullptr);
    for (; it->IsValid(); it->MoveNext())
        content[it->GetKey().ToString()] = it->GetValue().ToString();
    it.reset();
    EXPECT_EQ(content.size(), model.size());
    EXPECT_TRUE(content == model);
    const KeyStoreStats stats = store.GetStats();
    EXPECT_EQ(stats.readTransactions, 0u);
    EXPECT_EQ(stats.openSnapshots, 0u);
    EXPECT_EQ(stats.outstandingFlushes, 0u);
    store.Close();
}
