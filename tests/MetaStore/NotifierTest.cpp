// The notifier and the stale metadata observers registry, with recording actors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "ActorDriver.h"
#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStoreNotifier.h"
#include "MetaStore/MetaStore/StaleMetaObserversRegistry.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
// Records what it is told; Wait returns once `count` messages have arrived (or a minute has passed).
struct Received
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, MetaStoreRemoteUpdates>> messages;
    int cleared = 0;

    void Add(std::function<void()> change)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            change();
        }
        changed.notify_all();
    }
    bool Wait(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), done);
    }
};

class ObserverActor : public CallableActor<MetaStoreObserver, StaleMetadataObserver>
{
public:
    ObserverActor(std::string name, Received* received) : m_name(std::move(name)), m_received(received) {}
    void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) override
    {
        m_received->Add([&] { m_received->messages.emplace_back(m_name, updates); });
    }
    void OnStaleMetadataDetected() override {}
    void OnStaleMetadataCleared() override
    {
        m_received->Add([&] { ++m_received->cleared; });
    }

private:
    std::string m_name;
    Received* m_received;
};

std::shared_ptr<MetaStoreUpdate> Change(const std::string& key, bool put, bool withOld)
{
    std::optional<BoxedValue> old;
    if (withOld)
    {
        old = BoxedValue::FromUnboxed(T("old"), nullptr);
        old->SetKeyState(0);
    }
    return std::make_shared<MetaStoreUpdate>(
        put ? KeyStoreOperation::Put : KeyStoreOperation::Delete, BoxedKey::FromUnboxed(KeyPartition::App, T(key)),
        put ? BoxedValue::FromUnboxed(T("new"), nullptr) : BoxedValue(), std::move(old));
}

class NotifierTest : public ::testing::Test
{
protected:
    void OnActor(std::function<void()> work)
    {
        ExternCall(MessagePriority::Normal, driver, &DriverBase::Run, std::move(work));
    }

    Received received;
    ActorSystem system;
    std::shared_ptr<ActorRefBase> driver = system.CreateActorOf("Driver", [] { return new DriverActor(); });
    std::shared_ptr<ActorRefBase> all =
        system.CreateActorOf("All", [this] { return new ObserverActor("all", &received); });
    std::shared_ptr<ActorRefBase> cached =
        system.CreateActorOf("Cached", [this] { return new ObserverActor("cached", &received); });
};

TEST_F(NotifierTest, EachObserverGetsOneMessageWithTheChangesItsFilterAccepts)
{
    MetaStoreNotifier notifier;
    const uint32_t first =
        notifier.RegisterObserver([](const ConstTuple&) { return true; }, all, MetaStoreObservable::AllKeys);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(notifier.RegisterObserver(MakeNotificationFilter(TupleRange(T("b"), T("c"))), cached,
                                        MetaStoreObservable::Scope(5)),
              2u);
    const uint32_t never =
        notifier.RegisterObserver([](const ConstTuple&) { return false; }, all, MetaStoreObservable::AllKeys);

    OnActor([&] { notifier.SendNotifications({Change("a", true, false), Change("b", false, true)}, {}); });
    OnActor([&] { notifier.SendNotifications({}, {Change("a", true, true), Change("b", false, true)}); });
    ASSERT_TRUE(received.Wait([&] { return received.messages.size() == 2; }));

    std::lock_guard<std::mutex> lock(received.mutex);
    // The two observers are separate actors, so their messages arrive in either order.
    std::sort(received.messages.begin(), received.messages.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(received.messages[0].first, "all");
    ASSERT_EQ(received.messages[0].second.size(), 2u);
    const MetaStoreRemoteUpdate& put = *received.messages[0].second[0];
    EXPECT_EQ(put.operation, KeyStoreOperation::Put);
    EXPECT_EQ(put.value->ToPrettyString(), "(\"new\")");
    EXPECT_FALSE(put.oldValue);
    EXPECT_FALSE(put.oldKeyState);
    const MetaStoreRemoteUpdate& deleted = *received.messages[0].second[1];
    EXPECT_FALSE(deleted.value);
    EXPECT_EQ(deleted.oldValue->ToPrettyString(), "(\"old\")");
    EXPECT_EQ(deleted.oldKeyState, 0);
    EXPECT_EQ(received.messages[1].first, "cached");
    ASSERT_EQ(received.messages[1].second.size(), 1u);
    EXPECT_EQ(received.messages[1].second[0]->key.ToPrettyString(), "(\"b\")");
    const MetaStoreNotifierBase::Performance perf = notifier.GetPerformance();
    EXPECT_EQ(perf.allKeysNotifications, 1u);
    EXPECT_EQ(perf.cachedKeysNotifications, 1u);

    notifier.DeregisterObserver(never);
    EXPECT_EQ(ThrownMessage([&] { notifier.DeregisterObserver(never); }), "Invalid registration id");
    EXPECT_EQ(notifier.RegisterObserver({}, all, MetaStoreObservable::AllKeys), 4u);
}

TEST_F(NotifierTest, StaleMetadataIsHeldUntilNotificationsAreEnabled)
{
    StaleMetaObserversRegistry registry;
    EXPECT_EQ(registry.RegisterStaleMetaObserver(all), 1u);
    EXPECT_EQ(registry.RegisterStaleMetaObserver(cached), 2u);
    OnActor([&] { registry.OnAllMetadataInvalidated(); });
    // Nothing goes out before the first EnableNotifications; a message sent by then would be there by
    // the time the next pass is answered, so the count after that pass tells.
    OnActor([&] { registry.EnableNotifications(); });
    ASSERT_TRUE(received.Wait([&] { return received.cleared == 2; }));
    OnActor([&] { registry.EnableNotifications(); });
    OnActor([&] { registry.OnAllMetadataInvalidated(); });
    ASSERT_TRUE(received.Wait([&] { return received.cleared == 4; }));

    registry.DeregisterStaleMetaObserver(1);
    EXPECT_EQ(ThrownMessage([&] { registry.DeregisterStaleMetaObserver(1); }), "Invalid registration id");
}
} // namespace
