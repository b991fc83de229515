#pragma once
// The scheduler's test bench: one actor system per test, a scripted back end (or the in-memory store), a
// configuration manager double answering the "ObjectScheduler" settings, and a clock that records every
// back-off wait and moves only when told (or by the waits themselves), so no test depends on wall time.
//
//   SchedulerBench bench({{"RetryTimeout", 1u}});          // settings over the defaults of the section
//   bench.Start();                                          // scheduler over a ScriptedObjectStore
//   bench.store->FailAlways("GetObject", Throw<...>());
//   bench.Get("key", 16);                                   // a blocking GetObject through the scheduler
//
// The ping interval is an hour, so the periodic probe never runs by itself; tests call Ping.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "ObjectStore/Interfaces/ErrorRetryPolicy.h"
#include "ObjectStore/MemObjectStore/MemObjectStore.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreScheduler.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreSchedulerSettings.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/ScriptedObjectStore.h"

namespace SchedulerTest
{

// Steady time that starts an hour after the clock's epoch and moves only by Advance and by the waits.
class FakeClock : public SchedulerClock
{
public:
    TimePoint Now() const override
    {
        std::lock_guard lock(m_mutex);
        return TimePoint(std::chrono::hours(1)) + m_offset;
    }
    void Wait(int64_t milliseconds) const override
    {
        {
            std::lock_guard lock(m_mutex);
            m_waits.push_back(milliseconds);
            m_offset += std::chrono::milliseconds(milliseconds);
        }
        CurrentActor()->AwaitFor(0);
    }
    void Advance(std::chrono::milliseconds by)
    {
        std::lock_guard lock(m_mutex);
        m_offset += by;
    }
    std::vector<int64_t> Waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<int64_t> m_waits;
    mutable std::chrono::milliseconds m_offset{0};
};

// The values handed to event handlers, in order.
template <class T> class Recorder
{
public:
    void Record(T value)
    {
        std::lock_guard lock(m_mutex);
        m_values.push_back(value);
    }
    std::vector<T> Values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_values.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<T> m_values;
};

using Setting = std::pair<std::string, std::variant<uint32_t, uint64_t>>;

// The section's defaults with the given values in place.
inline Config::SettingList MakeSettings(const std::vector<Setting>& values)
{
    Config::SettingList settings;
    for (const Config::SettingDefinition& definition : Config::GetClientObjectStoreSettings())
    {
        Config::Setting setting = definition.GetDefaultValue();
        for (const auto& [name, value] : values)
        {
            if (name != definition.GetSettingName())
                continue;
            if (std::holds_alternative<uint32_t>(value))
                setting = Config::Setting(definition.GetFullName(), std::get<uint32_t>(value));
            else
                setting = Config::Setting(definition.GetFullName(), std::get<uint64_t>(value));
        }
        settings.push_back(setting);
    }
    return settings;
}

using SchedulerFace =
    ActorFace<BlockingCall, ObjectStore, ObjectStoreConfig, HttpObjectStore, ObjectStoreSchedulerBase,
              StoreSchedulerEventSource, RouterStatsProvider, RemoteCacheControl, Config::Configurable>;

struct BenchOptions
{
    std::vector<Setting> settings;
    std::shared_ptr<ObjectStore::ErrorRetryPolicy> policy = std::make_shared<ObjectStore::RetryOnlyRetriableErrors>();
    ObjectStoreScheduler::CongestionControlPolicy congestion = 1;
    unsigned long long burst = 1024;
    std::function<std::unique_ptr<ProxyResolverBase>()> resolver;
};

class SchedulerBench
{
public:
    explicit SchedulerBench(BenchOptions options = {}) : m_options(std::move(options))
    {
        configManager = system.CreateActorOf("ClientConfigManager", [this]
                                             { return new ConfigManagerDouble(MakeSettings(m_options.settings)); });
        backEnd = system.CreateActorOf("Store",
                                       [this]
                                       {
                                           store = new ScriptedObjectStore();
                                           return store;
                                       });
    }
    ~SchedulerBench() { system.Destroy(60); }

    // The scheduler "ObjectScheduler" over the scripted store (or `over`).
    void Start(std::shared_ptr<ActorRefBase> over = nullptr)
    {
        std::unique_ptr<ProxyResolverBase> resolver = m_options.resolver ? m_options.resolver() : nullptr;
        schedulerRef = system.CreateActorOf(
            "ObjectScheduler",
            [&, target = over ? over : backEnd,
             resolver = std::make_shared<std::unique_ptr<ProxyResolverBase>>(std::move(resolver))]
            {
                scheduler = new ObjectStoreScheduler("bucket", "prefix", target, configManager, m_options.burst,
                                                     std::move(*resolver), m_options.policy, std::chrono::hours(1),
                                                     m_options.congestion, clock);
                return scheduler;
            });
        face = std::make_unique<SchedulerFace>(schedulerRef);
    }

    std::string Get(const std::string& key, size_t size,
                    ObjectStoreRetryStrategy retry = ObjectStoreRetryStrategy::RetryUntilTimeout)
    {
        std::string bytes(size, '\0');
        BasicMutableBuffer buffer(bytes.data(), bytes.size());
        GetObjectOptions options;
        options.retryStrategy = retry;
        return Objects().GetObject("bucket", key, &buffer, 0, options).ToString();
    }
    void Put(const std::string& key, const std::string& bytes,
             ObjectStoreRetryStrategy retry = ObjectStoreRetryStrategy::RetryUntilTimeout)
    {
        face->PutObject("bucket", key, MemRange(bytes.data(), bytes.size()), retry);
    }
    // The face's members of one interface (several interfaces share member names).
    ObjectStore& Objects() { return *face; }
    HttpObjectStore& Http() { return *face; }
    ObjectStoreSchedulerBase& Control() { return *face; }

    void Release(const std::string& operation, size_t position = 0)
    {
        ExternCall(MessagePriority::Normal, backEnd, &ScriptedObjectStoreControl::ReleaseHeld, operation, position);
    }
    void ReleaseAll() { ExternCall(MessagePriority::Normal, backEnd, &ScriptedObjectStoreControl::ReleaseAllHeld); }

    BenchOptions m_options;
    ActorSystem system;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ActorRefBase> configManager;
    std::shared_ptr<ActorRefBase> backEnd;
    ScriptedObjectStore* store = nullptr;
    std::shared_ptr<ActorRefBase> schedulerRef;
    ObjectStoreScheduler* scheduler = nullptr;
    std::unique_ptr<SchedulerFace> face;
};

} // namespace SchedulerTest
