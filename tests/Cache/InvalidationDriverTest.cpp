// Pending invalidations of the disk data cache: the records against a plain model over both bookkeeping
// engines (with a reopen), the consistency check, and the driver with its processor over scripted
// requests: order, the limit, joining waiters, failures and their pause, rescheduling, and the stop.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/NotificationEvent.h"
#include "BlockStore/Cache/CacheInvalidator.h"
#include "BlockStore/Cache/Interfaces/InvalidationScheduler.h"
#include "BlockStore/Cache/InvalidationKvHelper.h"
#include "BlockStore/Cache/InvalidationPersistence.h"
#include "BlockStore/Cache/ModTimeProvider.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "CacheTestSupport.h"
#include "Common/Exception/CommonExceptions.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

// Waits for a call started on the actor (bounded, so a broken test fails instead of hanging).
void Finish(std::future<void>& call)
{
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    call.get();
}

FileId File(uint64_t counter)
{
    return FileId(Version(NodeId{5}, counter));
}

// A clock of its own, so that times are small and predictable: 1, 2, 3, ...
struct Times
{
    uint64_t now = 0;
    ModTimeProvider provider{0, [this] { return now; }};
};

struct Books
{
    Books(Engine engine, const boost::filesystem::path& folder) : bases(engine, folder) { Reopen(); }
    void Reopen()
    {
        persistence.reset();
        books.reset();
        books = std::make_unique<Bookkeeping>(bases.Factory());
        persistence =
            std::make_unique<InvalidationPersistence>(books->store, &times.provider, books->transaction.get());
        persistence->Open();
    }
    template <class F> void InTransaction(F&& change)
    {
        TransactionScope scope(*books->transaction);
        change();
        scope.Commit();
    }

    BaseStores bases;
    Times times;
    std::unique_ptr<Bookkeeping> books;
    std::unique_ptr<InvalidationPersistence> persistence;
};

class PersistenceTest : public ::testing::TestWithParam<Engine>
{
protected:
    TempDir dir;
};

} // namespace

// Random additions (also of files already pending), clears of current and outdated invalidations and
// rolled-back changes against a map of file to time; after each step the count, the oldest time, the next
// invalidation from a random time and each file's record agree with the model, and so they do after a
// reopen of the bookkeeping. The consistency check passes throughout.
TEST_P(PersistenceTest, RecordsFollowAPlainModel)
{
    const uint64_t seed = TestSeed();
    std::cout << "invalidation persistence seed " << seed << " (set VELOR_TEST_SEED to replay)" << std::endl;
    std::mt19937_64 random(seed);
    Books books(GetParam(), dir.Path());
    std::map<FileId, uint64_t> model;
    std::vector<PersistedInvalidation> handedOut;
    auto check = [&]
    {
        InvalidationPersistence& p = *books.persistence;
        ASSERT_EQ(p.GetPersistedCount(), model.size());
        uint64_t oldest = UINT64_MAX;
        for (const auto& [file, time] : model)
            oldest = std::min(oldest, time);
        EXPECT_EQ(p.GetOldestInvalidation(), oldest);
        const uint64_t from = random() % (books.times.now + 2);
        std::optional<PersistedInvalidation> expected;
        for (const auto& [file, time] : model)
            if (time >= from && (!expected || time < expected->modificationTime))
                expected = PersistedInvalidation{file, time};
        EXPECT_EQ(p.GetNextInvalidation(from), expected) << "from " << from;
        for (uint64_t i = 0; i < 8; ++i)
        {
            auto found = model.find(File(i));
            EXPECT_EQ(p.GetInvalidationForFile(File(i)),
                      found == model.end() ? std::nullopt
                                           : std::optional<PersistedInvalidation>({File(i), found->second}));
        }
        p.PerformConsistencyCheck();
    };
    for (int step = 0; step < 400; ++step)
    {
        SCOPED_TRACE("step " + std::to_string(step));
        ++books.times.now;
        const FileId file = File(random() % 8);
        switch (random() % 5)
        {
        case 0:
        case 1:
            books.InTransaction([&] { handedOut.push_back(books.persistence->AddInvalidation(file)); });
            model[file] = handedOut.back().modificationTime;
            break;
        case 2:
            if (!handedOut.empty())
            {
                // Outdated invalidations (their file recorded again since) clear nothing.
                const PersistedInvalidation old = handedOut[random() % handedOut.size()];
                books.InTransaction([&] { books.persistence->ClearInvalidation(old); });
                auto found = model.find(old.fileId);
                if (found != model.end() && found->second == old.modificationTime)
                    model.erase(found);
            }
            break;
        case 3:
        {
            // A change that is rolled back leaves records and count as they were.
            TransactionScope scope(*books.books->transaction);
            books.persistence->AddInvalidation(file);
            if (auto current = books.persistence->GetInvalidationForFile(File(random() % 8)))
                books.persistence->ClearInvalidation(*current);
            scope.Rollback();
            break;
        }
        default:
            if (random() % 8 == 0)
                books.Reopen();
            break;
        }
        check();
        if (HasFatalFailure())
            return;
    }
    books.Reopen();
    check();
}

INSTANTIATE_TEST_SUITE_P(Engines, PersistenceTest, ::testing::Values(Engine::Memory, Engine::Lmdb), EngineName);

TEST(InvalidationPersistenceTest, TheConsistencyCheckFindsRecordsThatDisagree)
{
    using ByFile = InvalidationKvHelper::ByFile;
    using ByTime = InvalidationKvHelper::ByTime;
    struct Case
    {
        const char* name;
        std::function<void(KeyStore*)> damage;
    };
    const Case cases[] = {
        {"a by-time record too many", [](KeyStore* store)
         { store->Put(ByTime::MakeKey(99).ToMemRange(), ByTime::MakeValue(File(3)).ToMemRange()); }},
        {"a by-time record naming another file",
         [](KeyStore* store) { store->Put(ByTime::MakeKey(1).ToMemRange(), ByTime::MakeValue(File(3)).ToMemRange()); }},
        {"a by-file record without its by-time record", [](KeyStore* store)
         { store->Put(ByFile::MakeKey(File(3)).ToMemRange(), ByFile::MakeValue(77).ToMemRange()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Books books(Engine::Memory, dir.Path());
        books.times.now = 1;
        books.InTransaction([&] { books.persistence->AddInvalidation(File(1)); });
        books.times.now = 2;
        books.InTransaction([&] { books.persistence->AddInvalidation(File(2)); });
        books.persistence->PerformConsistencyCheck();
        books.InTransaction([&] { c.damage(books.books->store.get()); });
        EXPECT_EQ(ThrownMessage([&] { books.persistence->PerformConsistencyCheck(); }),
                  "Inconsistency in persisted invalidations");
    }
}

namespace
{

// Requests that end when the test says so (on the actor).
class ScriptedRequest : public InvalidationRequestBase
{
public:
    explicit ScriptedRequest(PersistedInvalidation invalidation) : m_invalidation(invalidation) {}

    std::shared_ptr<FutureMessage> AsyncExecute() override
    {
        m_frontend = Subscribe();
        return m_frontend;
    }
    bool IsMatchingFrontend(const std::shared_ptr<FutureMessage>& future) const override
    {
        return future == m_frontend;
    }
    std::shared_ptr<FutureMessage> Subscribe() override { return m_done.Subscribe(); }
    void Cancel() override
    {
        cancelled = true;
        if (!m_done.IsSignalled())
            Fail("Operation cancelled");
    }
    const PersistedInvalidation& GetPendingInvalidation() const override { return m_invalidation; }

    void Succeed() { m_done.Signal(); }
    void Fail(const char* text)
    {
        m_done.Fail(std::make_exception_ptr(MakeExceptionWrapper(InvalidStateException(text), "f", "g", 1)));
    }
    bool Ended() const { return m_done.IsSignalled(); }

    bool cancelled = false;

private:
    PersistedInvalidation m_invalidation;
    std::shared_ptr<FutureMessage> m_frontend;
    NotificationEvent m_done{false};
};

struct Journal
{
    std::vector<std::shared_ptr<ScriptedRequest>> requests;
    std::vector<int64_t> delays;
    size_t factories = 0;
};

class ScriptedFactory : public InvalidationRequestFactoryBase
{
public:
    explicit ScriptedFactory(Journal* journal) : m_journal(journal) {}
    std::shared_ptr<InvalidationRequestBase> CreateRequest(const PersistedInvalidation& invalidation) override
    {
        m_journal->requests.push_back(std::make_shared<ScriptedRequest>(invalidation));
        return m_journal->requests.back();
    }

private:
    Journal* m_journal;
};

struct SchedulerDouble : InvalidationScheduler
{
    explicit SchedulerDouble(Journal* journal) : journal(journal) {}
    void ScheduleInvalidationProcessing(const std::chrono::milliseconds& delay) override
    {
        journal->delays.push_back(delay.count());
    }
    Journal* journal;
};

// The driver over real records, run on a script actor as the data cache actor runs it.
class DriverTest : public ::testing::Test
{
protected:
    DriverTest()
        : books(Engine::Memory, dir.Path()), scheduler(&journal),
          driver(&scheduler, books.books->transaction.get(), books.persistence.get(), 2,
                 [this]
                 {
                     ++journal.factories;
                     return std::make_unique<ScriptedFactory>(&journal);
                 })
    {
        actor = system.CreateActorOf("DataCache", [] { return new ScriptActor(); });
    }
    ~DriverTest() override
    {
        RunOn(actor, [this](ScriptActor&) { driver.Stop(); });
        system.Destroy(60);
    }

    void Add(uint64_t file)
    {
        RunOn(actor,
              [&](ScriptActor&)
              {
                  ++books.times.now;
                  driver.AddPersistedInvalidation(File(file));
              });
    }
    // Files of the requests issued so far, in order of issue.
    std::vector<uint64_t> Issued()
    {
        std::vector<uint64_t> files;
        RunOn(actor,
              [&](ScriptActor&)
              {
                  for (const auto& request : journal.requests)
                      files.push_back(request->GetPendingInvalidation().fileId.GetVersion().GetValue());
              });
        return files;
    }
    void End(size_t index, bool succeed)
    {
        RunOn(actor,
              [&](ScriptActor&)
              {
                  if (succeed)
                      journal.requests.at(index)->Succeed();
                  else
                      journal.requests.at(index)->Fail("version query failed");
              });
    }
    std::vector<int64_t> Delays()
    {
        std::vector<int64_t> delays;
        RunOn(actor, [&](ScriptActor&) { delays = journal.delays; });
        return delays;
    }
    // Lets the actor handle what is queued (completions) before the test looks.
    void Settle()
    {
        RunOn(actor, [](ScriptActor&) {});
    }

    TempDir dir;
    Books books;
    Journal journal;
    SchedulerDouble scheduler;
    CacheInvalidator driver;
    ActorSystem system;
    ActorRef actor;
};

} // namespace

// Oldest first within the limit of 2; each end issues the next; records of succeeded requests go, the loop
// ends when nothing is outstanding and, with records left, schedules the next processing at once.
TEST_F(DriverTest, RequestsRunOldestFirstWithinTheLimit)
{
    RunOn(actor, [&](ScriptActor&) { driver.Start(); });
    for (uint64_t file : {4, 2, 7})
        Add(file);
    std::future<void> loop = StartOn(actor, [&](ScriptActor&) { driver.ProcessPersistedInvalidations(); });
    EXPECT_EQ(Issued(), (std::vector<uint64_t>{4, 2}));
    End(1, true);
    Settle();
    EXPECT_EQ(Issued(), (std::vector<uint64_t>{4, 2, 7}));
    // A processing call while the loop runs returns at once and schedules nothing.
    const size_t scheduled = Delays().size();
    RunOn(actor, [&](ScriptActor&) { driver.ProcessPersistedInvalidations(); });
    EXPECT_EQ(Delays().size(), scheduled);
    // File 4 is recorded again while its request runs: its success leaves the newer record, which the
    // loop then takes.
    Add(4);
    End(0, true);
    Settle();
    EXPECT_EQ(books.persistence->GetInvalidationForFile(File(4))->modificationTime, 4u);
    EXPECT_EQ(books.persistence->GetPersistedCount(), 2u);
    End(2, true);
    Settle();
    EXPECT_EQ(Issued(), (std::vector<uint64_t>{4, 2, 7, 4}));
    const size_t beforeEnd = Delays().size();
    End(3, true);
    Finish(loop);
    EXPECT_EQ(books.persistence->GetPersistedCount(), 0u);
    // Nothing left: the loop's end schedules no further processing.
    EXPECT_EQ(Delays().size(), beforeEnd);
    RunOn(actor, [&](ScriptActor&) { driver.Stop(); });
}

// A failure stops all issuing until its loop ends; that loop schedules the next processing after the pause,
// which starts again from the oldest record. A waiter joins the outstanding request of its file, starts
// one above the limit for another, and gets the first failure in file order.
TEST_F(DriverTest, FailuresPauseIssuingAndWaitersJoinRunningRequests)
{
    RunOn(actor, [&](ScriptActor&) { driver.Start(); });
    for (uint64_t file : {1, 2, 3})
        Add(file);
    std::future<void> loop = StartOn(actor, [&](ScriptActor&) { driver.ProcessPersistedInvalidations(); });
    EXPECT_EQ(Issued(), (std::vector<uint64_t>{1, 2}));
    std::future<void> waiter = StartOn(actor,
                                       [&](ScriptActor&) {
                                           driver.AwaitPersistedInvalidations({File(3), File(2)});
                                       });
    Settle();
    // File 2's request is joined, file 3's issued above the limit.
    EXPECT_EQ(Issued(), (std::vector<uint64_t>{1, 2, 3}));
    End(0, false);
    Settle();
    End(2, true);
    End(1, false);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(ThrownMessage([&] { waiter.get(); }), "version query failed");
    Finish(loop);
    EXPECT_EQ(Issued().size(), 3u);
    EXPECT_EQ(Delays().back(), CacheInvalidator::DEFAULT_RETRY_DELAY.count());
    EXPECT_EQ(books.persistence->GetPersistedCount(), 2u);
    // The next processing begins at the oldest record again.
    loop = StartOn(actor, [&](ScriptActor&) { driver.ProcessPersistedInvalidations(); });
    EXPECT_EQ(Issued(), (std::vector<uint64_t>{1, 2, 3, 1, 2}));
    End(3, true);
    End(4, true);
    Finish(loop);
    EXPECT_EQ(books.persistence->GetPersistedCount(), 0u);
    // Nothing left: no rescheduling, and a waiter returns at once.
    const size_t scheduled = Delays().size();
    RunOn(actor,
          [&](ScriptActor&)
          {
              driver.ProcessPersistedInvalidations();
              driver.AwaitPersistedInvalidations({File(1)});
          });
    EXPECT_EQ(Delays().size(), scheduled);
}

// Limit 0 issues nothing and waits 2 s between processings while records remain; 0 -> 1 schedules at once,
// an unchanged limit nothing. Stop cancels what is outstanding and returns once each has reported.
TEST_F(DriverTest, LimitZeroPausesAndStopCancelsOutstandingRequests)
{
    RunOn(actor, [&](ScriptActor&) { driver.Start(); });
    EXPECT_EQ(Delays(), (std::vector<int64_t>{0}));
    Add(1);
    Add(2);
    RunOn(actor,
          [&](ScriptActor&)
          {
              driver.SetRequestsLimit(0);
              driver.ProcessPersistedInvalidations();
          });
    EXPECT_TRUE(Issued().empty());
    EXPECT_EQ(Delays().back(), CacheInvalidator::DEFAULT_RETRY_DELAY.count());
    const size_t scheduled = Delays().size();
    RunOn(actor, [&](ScriptActor&) { driver.SetRequestsLimit(1); });
    EXPECT_EQ(Delays().size(), scheduled + 1);
    EXPECT_EQ(Delays().back(), 0);
    RunOn(actor, [&](ScriptActor&) { driver.SetRequestsLimit(1); });
    EXPECT_EQ(Delays().size(), scheduled + 1);

    std::future<void> loop = StartOn(actor, [&](ScriptActor&) { driver.ProcessPersistedInvalidations(); });
    EXPECT_EQ(Issued(), (std::vector<uint64_t>{1}));
    RunOn(actor, [&](ScriptActor&) { driver.Stop(); });
    Finish(loop);
    ASSERT_EQ(journal.requests.size(), 1u);
    EXPECT_TRUE(journal.requests[0]->cancelled);
    EXPECT_EQ(driver.GetInProgressCount(), 0u);
    // The record stays for the next start, which schedules processing at once.
    EXPECT_EQ(books.persistence->GetPersistedCount(), 2u);
    RunOn(actor, [&](ScriptActor&) { driver.Start(); });
    EXPECT_EQ(journal.factories, 2u);
    EXPECT_EQ(Delays().back(), 0);
}
