// LMDBStore: opening and closing, map growth and its failures, a full disk, and backups (crashes are in
// KeyStoreCrashTest.cpp).

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/StartupExceptions.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointNames.h"
#include "KeyStore/Common/KeyStoreExceptions.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBExceptions.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStoreTestUtil.h"
#include "Platform/SystemException.h"
#include "TestSupport/ArmedDebugPoint.h"
#include "TestSupport/ThrownMessage.h"

using namespace KeyStoreTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Policy = PersistentKeyStore::ResourcePolicy;
using Result = PersistentKeyStore::OpenResult;
namespace fs = boost::filesystem;

namespace
{
constexpr uint64_t MiB = 1048576;

std::shared_ptr<LMDBStore> MakeStore()
{
    return std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
}

std::string KeyN(int n)
{
    return K("key" + std::to_string(100000 + n));
}

// Writes `count` entries of `valueSize` bytes in batches of `perBatch`.
void Fill(KeyStore& store, int first, int count, size_t valueSize, int perBatch = 100)
{
    const std::string value(valueSize, 'v');
    for (int i = first; i < first + count;)
    {
        auto batch = store.CreateWriteBatch();
        for (int j = 0; j < perBatch && i < first + count; ++j, ++i)
            batch->Put(R(KeyN(i)), R(value));
        store.CommitWrites(batch);
    }
}

} // namespace

class LMDBStoreTest : public ::testing::Test
{
protected:
    fs::path Dir() const { return m_dir.Path() / "db"; }
    TempDir m_dir;
};

TEST_F(LMDBStoreTest, OpenReopenRecreateAndClose)
{
    auto store = MakeStore();
    EXPECT_EQ(store->Open(Dir(), Policy::Reuse), Result::CreatedNew);
    EXPECT_TRUE(fs::exists(Dir() / "data.mdb"));
    store->Put(R(K("a")), R("1"));
    EXPECT_EQ(ThrownMessage([&] { store->Open(Dir(), Policy::Reuse); }), "LMDBStore already opened.");
    EXPECT_EQ(ValueOf(*store, K("a")), "1");
    EXPECT_EQ(store->GetPath(), Dir());

    store->Close();
    store->Close();
    EXPECT_EQ(ThrownMessage([&] { store->Flush(); }), "Tried to flush keystore that is closed.");
    EXPECT_THROW(store->Put(R(K("b")), R("2")), InvalidStateException);
    EXPECT_THROW(ValueOf(*store, K("a")), InvalidStateException);

    EXPECT_EQ(store->Open(Dir(), Policy::Reuse), Result::OpenedExisting);
    EXPECT_EQ(ValueOf(*store, K("a")), "1");
    store->Close();

    EXPECT_EQ(store->Open(Dir(), Policy::Recreate), Result::CreatedNew);
    EXPECT_FALSE(store->Exists(R(K("a")), nullptr));
    EXPECT_EQ(ThrownMessage([&] { store->CreateReadOnlyClone(); }), "Clone not implemented for LMDBStore");

    store->Put(R(K("b")), R("2"));
    store->DeleteAll();
    EXPECT_TRUE(store->IsOpen());
    EXPECT_EQ(store->GetPath(), Dir());
    EXPECT_FALSE(store->Exists(R(K("b")), nullptr));
}

TEST_F(LMDBStoreTest, UnsupportedComparatorLeavesTheStoreClosed)
{
    struct Reversed : KeyComparator
    {
        int Compare(MemRange a, MemRange b) const override
        {
            return -Buffer::Compare(a.Data(), a.Size(), b.Data(), b.Size());
        }
        std::string GetName() const override { return "Reversed"; }
    };
    LMDBStore store(std::make_shared<Reversed>(), LMDBStore::DEFAULT_ENV_FLAGS);
    EXPECT_EQ(ThrownMessage([&] { store.Open(Dir(), Policy::Reuse); }), "Unsupported key comparator.");
    EXPECT_FALSE(store.IsOpen());
    EXPECT_NO_THROW(store.Close());

    LMDBStore bytes(std::make_shared<DefaultKeyComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
    EXPECT_EQ(bytes.Open(m_dir.Path() / "bytes", Policy::Reuse), Result::CreatedNew);
    bytes.Put(R("b"), R("2"));
    bytes.Put(R("a"), R("1"));
    auto it = bytes.GetIterator(KeyRange(), nullptr);
    EXPECT_EQ(it->GetKey().ToString(), "a");
}

TEST_F(LMDBStoreTest, GrowthFunction)
{
    struct Case
    {
        uint64_t size;
        uint64_t grown;
    };
    for (const Case& c :
         {Case{2 * MiB, 3 * MiB}, Case{3 * MiB, 5 * MiB}, Case{100 * MiB, 110 * MiB}, Case{104857599, 150 * MiB}})
        EXPECT_EQ(LMDBStore::CalculateNewSize(c.size), c.grown) << c.size;

    std::vector<uint64_t> steps;
    for (uint64_t size = 2 * MiB; size < 206 * MiB;)
        steps.push_back((size = LMDBStore::CalculateNewSize(size)) / MiB);
    EXPECT_THAT(steps, ElementsAre(3, 5, 8, 12, 18, 27, 41, 62, 93, 140, 154, 170, 187, 206));
}

TEST_F(LMDBStoreTest, GrowthEndsOlderReadersWithoutLeavingDanglingViews)
{
    auto store = MakeStore();
    store->Open(Dir(), Policy::Reuse);
    Fill(*store, 0, 10, 100);
    const KeyStoreStats before = store->GetStats();

    auto snapshot = store->CreateSnapshot();
    auto it = store->GetIterator(KeyRange(), nullptr);
    auto rit = store->GetReverseIterator(KeyRange(), snapshot.get());
    const MemRange heldKey = it->GetKey();
    const MemRange heldValue = it->GetValue();

    Fill(*store, 10, 3000, 1000); // about 3 MB: past the initial 2 MiB map
    const KeyStoreStats after = store->GetStats();
    EXPECT_GT(after.lmdbStats->expansions, before.lmdbStats->expansions);
    EXPECT_GT(after.lmdbStats->mapSize, LMDBStore::INITIAL_DB_SIZE);
    EXPECT_EQ(ValueOf(*store, KeyN(2999)), std::string(1000, 'v'));

    // Views handed out before the growth still read the copied bytes.
    EXPECT_EQ(Text(heldKey), "key100000");
    EXPECT_EQ(heldValue.ToString(), std::string(100, 'v'));

    EXPECT_EQ(ThrownMessage([&] { store->Exists(R(KeyN(1)), snapshot.get()); }), "The iterator is no longer valid.");
    EXPECT_THROW(it->MoveNext(), InvalidIteratorException);
    EXPECT_THROW(it->IsValid(), InvalidIteratorException);
    EXPECT_THROW(rit->GetKey(), InvalidIteratorException);
    EXPECT_THROW(store->GetIterator(KeyRange(), snapshot.get()), InvalidIteratorException);

    it.reset();
    rit.reset();
    store->ReleaseSnapshot(std::move(snapshot));
    const KeyStoreStats done = store->GetStats();
    EXPECT_EQ(done.readTransactions, 0u);
    EXPECT_EQ(done.openSnapshots, 0u);

    // New readers work on the grown map.
    auto fresh = store->GetIterator(KeyRange(R(KeyN(5)), R(KeyN(6))), nullptr);
    EXPECT_THAT(Forward(*fresh), ElementsAre("key100005", "key100006"));
}

// A store whose growth fails in a chosen way.
class FailingGrowthStore : public LMDBStore
{
public:
    enum class Mode
    {
        IoError,
        DiskFullOnce,
        IoErrorAndBrokenFiles,
    };

    FailingGrowthStore(Mode mode, fs::path dir)
        : LMDBStore(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS), m_mode(mode),
          m_dir(std::move(dir))
    {
    }

    void TryExpand(MDB_env* env, uint64_t newSize) override
    {
        ++attempts;
        switch (m_mode)
        {
        case Mode::IoError:
            VELOR_THROW(IoException("growth refused"));
        case Mode::DiskFullOnce:
            if (attempts == 1)
                VELOR_THROW(NotEnoughDiskSpaceException("No space left on device"));
            LMDBStore::TryExpand(env, newSize);
            return;
        case Mode::IoErrorAndBrokenFiles:
        {
            // Make the re-open fail too: the data file no longer holds an LMDB environment.
            const int fd = ::open((m_dir / "data.mdb").c_str(), O_WRONLY);
            const std::string junk(16384, 'x');
            EXPECT_EQ(::pwrite(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
            ::close(fd);
            VELOR_THROW(IoException("growth refused"));
        }
        }
    }

    int attempts = 0;

private:
    Mode m_mode;
    fs::path m_dir;
};

TEST_F(LMDBStoreTest, FailedGrowthReopensTheEnvironment)
{
    FailingGrowthStore store(FailingGrowthStore::Mode::IoError, Dir());
    store.Open(Dir(), Policy::Reuse);
    Fill(store, 0, 100, 100);
    store.Flush();
    EXPECT_THROW(Fill(store, 100, 3000, 1000, 3000), IoException);
    // Not a dead environment behind an open store: re-opened, the earlier data intact and usable.
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(ValueOf(store, KeyN(99)), std::string(100, 'v'));
    EXPECT_FALSE(store.Exists(R(KeyN(100)), nullptr));
    store.Put(R(K("after")), R("1"));
    EXPECT_EQ(ValueOf(store, K("after")), "1");
}

TEST_F(LMDBStoreTest, FailedGrowthAndFailedReopenCloseTheStore)
{
    std::vector<std::string> fatal;
    FailingGrowthStore store(FailingGrowthStore::Mode::IoErrorAndBrokenFiles, Dir());
    store.SetFatalErrorHandler([&](const std::string& text) { fatal.push_back(text); });
    store.Open(Dir(), Policy::Reuse);
    Fill(store, 0, 10, 100);
    EXPECT_ANY_THROW(Fill(store, 10, 3000, 1000, 3000));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_THROW(store.Put(R(K("x")), R("1")), InvalidStateException);
    EXPECT_NO_THROW(store.Close());
}

TEST_F(LMDBStoreTest, GrowthWithoutDiskSpaceReopensAndRetries)
{
    FailingGrowthStore store(FailingGrowthStore::Mode::DiskFullOnce, Dir());
    store.Open(Dir(), Policy::Reuse);
    auto snapshot = store.CreateSnapshot();
    Fill(store, 0, 3000, 1000, 3000);
    EXPECT_GE(store.attempts, 2);
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(ValueOf(store, KeyN(2999)), std::string(1000, 'v'));
    // The snapshot of the closed environment was ended, not left pointing at it.
    EXPECT_THROW(store.Exists(R(KeyN(1)), snapshot.get()), InvalidIteratorException);
    store.ReleaseSnapshot(std::move(snapshot));
}

TEST_F(LMDBStoreTest, KeyLimits)
{
    auto store = MakeStore();
    store->Open(Dir(), Policy::Reuse);
    const std::string tooLong(store->GetMaxKeySize() + 1, 'k');
    EXPECT_EQ(ThrownMessage([&] { store->Exists(R(tooLong), nullptr); }), "Key size is too large.");
    EXPECT_EQ(ThrownMessage([&] { store->Exists(MemRange(), nullptr); }), "Key cannot be empty");
    EXPECT_EQ(ThrownMessage([&] { store->Put(R(tooLong), R("v")); }), "Key size is too large!");
    EXPECT_FALSE(store->Exists(R("k"), nullptr));

    auto batch = store->CreateWriteBatch();
    batch->Put(R(K("a")), R("1"));
    batch->Put(MemRange(), R("1"));
    const uint64_t aborts = store->GetStats().aborts;
    EXPECT_EQ(ThrownMessage([&] { store->CommitWrites(batch); }), "Key cannot be empty!");
    EXPECT_EQ(store->GetStats().aborts, aborts + 1);
    EXPECT_EQ(batch->GetCount(), 2u);
    EXPECT_FALSE(store->Exists(R(K("a")), nullptr));

    const KeyStoreStats before = store->GetStats();
    store->CommitWrites(store->CreateWriteBatch());
    EXPECT_EQ(store->GetStats().commits, before.commits);
}

// A full disk: a small tmpfs (needs the right to mount, as root in CI). Commits then fail with the
// disk-space error, and everything committed before is there after re-opening.
TEST_F(LMDBStoreTest, FullDiskFailsTheCommitAndKeepsEarlierCommits)
{
    const fs::path mountPoint = m_dir.Path() / "small";
    fs::create_directories(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); full-disk test skipped";
    struct Unmount
    {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const fs::path dir = mountPoint / "db";
    int committed = 0;
    {
        auto store = MakeStore();
        store->Open(dir, Policy::Reuse);
        bool full = false;
        for (int round = 0; round < 200 && !full; ++round)
        {
            try
            {
                Fill(*store, committed, 50, 1000, 50);
                committed += 50;
            }
            catch (const NotEnoughDiskSpaceException& e)
            {
                full = true;
            }
        }
        ASSERT_TRUE(full) << "the disk never filled";
        ASSERT_GT(committed, 0);
        EXPECT_TRUE(store->IsOpen());
        EXPECT_EQ(ValueOf(*store, KeyN(committed - 1)), std::string(1000, 'v'));
        store->Close();
    }
    auto reopened = MakeStore();
    EXPECT_EQ(reopened->Open(dir, Policy::Reuse), Result::OpenedExisting);
    auto it = reopened->GetIterator(KeyRange(), nullptr);
    int count = 0;
    for (; it->IsValid(); it->MoveNext())
        ++count;
    EXPECT_EQ(count, committed);
}

TEST_F(LMDBStoreTest, BackupCopiesIntoAFreshEnvironment)
{
    auto store = MakeStore();
    store->Open(Dir(), Policy::Reuse);
    const fs::path target = m_dir.Path() / "backup";

    store->Backup(target); // an empty store gives an empty database
    {
        auto copy = MakeStore();
        EXPECT_EQ(copy->Open(target, Policy::Reuse), Result::OpenedExisting);
        EXPECT_FALSE(copy->GetIterator(KeyRange(), nullptr)->IsValid());
        copy->Put(R(K("stale")), R("left from before"));
    }

    Fill(*store, 0, 2500, 10);
    const uint64_t commits = store->GetStats().commits;
    store->Backup(target);
    EXPECT_EQ(store->GetStats().commits - commits, 3u); // 1000 + 1000 + 500
    {
        auto copy = MakeStore();
        copy->Open(target, Policy::Reuse);
        EXPECT_EQ(copy->GetStats().lmdbStats->entries, 2500u);
        // Never merged with what the target held.
        EXPECT_FALSE(copy->Exists(R(K("stale")), nullptr));
    }

    const fs::path occupied = m_dir.Path() / "occupied";
    fs::create_directories(occupied);
    {
        std::ofstream(occupied / "notes.txt") << "keep me";
    }
    EXPECT_EQ(ThrownMessage([&] { store->Backup(occupied); }), "The backup target is not empty.");
    EXPECT_TRUE(fs::exists(occupied / "notes.txt"));
    EXPECT_THROW(store->Backup(Dir()), InvalidArgumentException);
    EXPECT_TRUE(store->Exists(R(KeyN(1)), nullptr));
}

TEST_F(LMDBStoreTest, BackupIsRefusedAfterCloseAndDisable)
{
    auto store = MakeStore();
    store->Open(Dir(), Policy::Reuse);
    store->Close();
    EXPECT_EQ(ThrownMessage([&] { store->Backup(m_dir.Path() / "b1"); }), "Backup is forbidden.");
    store->Open(Dir(), Policy::Reuse);
    EXPECT_NO_THROW(store->Backup(m_dir.Path() / "b1"));
    store->DisableBackup();
    EXPECT_THROW(store->Backup(m_dir.Path() / "b2"), SystemException);
    // A growth of the map does not re-allow backups that were disabled before it.
    Fill(*store, 0, 3000, 1000);
    EXPECT_THROW(store->Backup(m_dir.Path() / "b2"), SystemException);
}

TEST_F(LMDBStoreTest, CloseDuringBackupWaitsForItToStop)
{
    auto store = MakeStore();
    store->Open(Dir(), Policy::Reuse);
    Fill(*store, 0, 5000, 10, 1000);
    store->SetBackupBatchSize(1);

    std::atomic<bool> started{false};
    std::string outcome;
    std::thread backup(
        [&]
        {
            started = true;
            try
            {
                store->Backup(m_dir.Path() / "backup");
                outcome = "finished";
            }
            catch (const std::exception& e)
            {
                outcome = GetExceptionInnerWhat(e);
            }
        });
    while (!started)
        std::this_thread::yield();
    store->Close();
    backup.join();
    EXPECT_THAT(outcome, ::testing::AnyOf("finished", "Backup canceled.", "Backup is forbidden."));
    EXPECT_FALSE(store->IsOpen());
}

TEST_F(LMDBStoreTest, LongScansReadAheadAcrossRunsInBothDirections)
{
    auto store = MakeStore();
    store->Open(Dir(), Policy::Reuse);
    Fill(*store, 0, 500, 30);
    auto it = store->GetIterator(KeyRange(R(KeyN(10)), R(KeyN(400))), nullptr);
    int expected = 10;
    for (; it->IsValid(); it->MoveNext(), ++expected)
        ASSERT_EQ(Text(it->GetKey()), "key" + std::to_string(100000 + expected));
    EXPECT_EQ(expected, 401);
    auto rit = store->GetReverseIterator(KeyRange(R(KeyN(10)), R(KeyN(400))), nullptr);
    expected = 400;
    for (; rit->IsValid(); rit->MovePrev(), --expected)
        ASSERT_EQ(Text(rit->GetKey()), "key" + std::to_string(100000 + expected));
    EXPECT_EQ(expected, 9);

    // Mid-way through a run, a growth makes the rest of the run unusable too.
    auto old = store->GetIterator(KeyRange(), nullptr);
    for (int i = 0; i < 70; ++i)
        old->MoveNext();
    const std::string held = old->GetValue().ToString();
    Fill(*store, 1000, 3000, 1000);
    EXPECT_THROW(old->MoveNext(), InvalidIteratorException);
    EXPECT_EQ(held, std::string(30, 'v'));
}

TEST_F(LMDBStoreTest, InjectedFailureBeforeCommitRollsTheBatchBack)
{
    auto store = MakeStore();
    store->Open(Dir(), Policy::Reuse);
    const ArmedDebugPoint armed(DebugPointNames::DbWriteBatchBeforeCommitTransaction, "RaiseIoException");

    auto batch = store->CreateWriteBatch();
    batch->Put(R(K("a")), R("1"));
    const uint64_t aborts = store->GetStats().aborts;
    EXPECT_THROW(store->CommitWrites(batch), IoException);
    EXPECT_EQ(store->GetStats().aborts, aborts + 1);
    EXPECT_FALSE(store->Exists(R(K("a")), nullptr));
    EXPECT_EQ(batch->GetCount(), 1u);
    store->CommitWrites(batch); // the point fired its one time; the kept operations commit now
    EXPECT_EQ(ValueOf(*store, K("a")), "1");
    EXPECT_EQ(batch->GetCount(), 0u);
}

TEST_F(LMDBStoreTest, ReadersLeftOpenAcrossCloseAndDestructionAreEndedNotDangling)
{
    auto store = MakeStore();
    store->Open(Dir(), Policy::Reuse);
    Fill(*store, 0, 10, 10);
    auto snapshot = store->CreateSnapshot();
    auto it = store->GetIterator(KeyRange(), snapshot.get());
    const MemRange held = it->GetKey();
    store->DeleteAll(); // closes and re-opens the environment
    EXPECT_THROW(it->MoveNext(), InvalidIteratorException);
    EXPECT_THROW(store->Exists(R(KeyN(1)), snapshot.get()), InvalidIteratorException);
    EXPECT_EQ(Text(held), "key100000");

    auto later = store->GetReverseIterator(KeyRange(), nullptr);
    store.reset(); // destroyed with readers alive
    EXPECT_THROW(later->MovePrev(), InvalidIteratorException);
    EXPECT_THROW(it->IsValid(), InvalidIteratorException);
    later.reset();
    it.reset();
    snapshot.reset();
}
