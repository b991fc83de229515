// The Azure store's SAS renewal: off below V7 or without the flag, a start without a configuration
// manager, and with one the token published at start and renewed on the store's own timer.

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "AzureTestSupport.h"
#include "Common/Utils/Singleton.h"
#include "ConfigManager/FsSettingsAccessor.h"
#include "DevSupport/DebugPointControl.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "ObjectStore/Azure/AzureSharedKey.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/LogCapture.h"

namespace
{
// Records every published list of settings and lets a test wait for the n-th.
class PublishingConfigManager : public ConfigManagerDouble
{
public:
    void SetGlobalConfig(const Config::SettingList& settings) override
    {
        std::lock_guard lock(m_mutex);
        m_published.push_back(settings);
        m_changed.notify_all();
    }
    std::vector<Config::SettingList> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_published.size() >= count; });
        return m_published;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_published.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Config::SettingList> m_published;
};

// Sets the fast-refresh condition while it lives and leaves the facility as it found it.
class FastRefresh
{
public:
    FastRefresh()
        : m_wasEnabled(DebugPointManager::enabled.exchange(true)),
          m_control(Singleton<DebugPointManager>::Instance().GetControl())
    {
        m_control->SetCondition(DebugConditionNames::AzureStoreFastSasTokenRefresh, {});
    }
    ~FastRefresh()
    {
        m_control->ResetCondition(DebugConditionNames::AzureStoreFastSasTokenRefresh);
        DebugPointManager::enabled = m_wasEnabled;
    }

private:
    bool m_wasEnabled;
    std::shared_ptr<DebugPointControl> m_control;
};

struct RenewalHarness
{
    RenewalHarness(VolmarkVersion version, bool flag, bool withManager)
    {
        if (withManager)
            system.CreateActorOf("ServerConfigManager",
                                 [this]
                                 {
                                     manager = new PublishingConfigManager;
                                     return manager;
                                 });
        const ObjectStoreProviderConfig config = LocalAzureConfig("http://127.0.0.1:9/devstoreaccount1");
        store = system.CreateActorOf("AzureStore", [=]
                                     { return new AzureStore(version, AzureStore::StorageType::Cloud, config, flag); });
        // Answered once the start is through (or suspended in its first publication).
        AzureStoreFace(store).GetConnectionParams();
    }
    ~RenewalHarness() { system.Destroy(30); }

    ActorSystem system;
    PublishingConfigManager* manager = nullptr;
    std::shared_ptr<ActorRefBase> store;
};

// The "se" of a token as seconds since the Unix epoch.
std::time_t ExpiryOf(const std::string& token)
{
    const auto start = token.find("&se=");
    std::string text = token.substr(start + 4, token.find('&', start + 1) - start - 4);
    for (size_t at; (at = text.find("%3A")) != std::string::npos;)
        text.replace(at, 3, ":");
    std::tm tm{};
    strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return timegm(&tm);
}
} // namespace

TEST(AzureSasRenewalTest, OffBelowV7OrWithoutTheFlag)
{
    struct Case
    {
        VolmarkVersion version;
        bool flag;
    };
    for (const Case& c : {Case{VolmarkV6, true}, Case{VolmarkV7, false}})
    {
        RenewalHarness harness(c.version, c.flag, true);
        EXPECT_EQ(harness.manager->Count(), 0u) << c.version << " " << c.flag;
    }
}

TEST(AzureSasRenewalTest, WithoutAConfigManagerTheStoreStillStarts)
{
    LogCapture capture("", LogLevel::Debug);
    RenewalHarness harness(VolmarkV7, true, false);
    // Logged once by the start's guard (an internal error is also logged at error level on its way).
    EXPECT_EQ(capture.Count("*** Exception", LogLevel::Debug), 1u) << capture.All();
    EXPECT_EQ(capture.Count("Cannot generate SAS tokens without a config manager", LogLevel::Debug), 1u)
        << capture.All();
}

TEST(AzureSasRenewalTest, TheTokenIsPublishedAtStartAndRenewedByTheTimer)
{
    FastRefresh fast;
    const std::time_t before = std::time(nullptr);
    RenewalHarness harness(VolmarkV7, true, true);
    const auto first = harness.manager->WaitFor(1);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(first[0].size(), 1u);
    const Config::Setting& setting = first[0][0];
    EXPECT_EQ(setting.GetFullName(), "VolmarkConfig.accessTokenConfig");
    const Config::MultiString value = setting.AsMultiString();
    ASSERT_EQ(value.size(), 2u);
    EXPECT_EQ(value[0], Azure::StorageAccount::DEVELOPMENT_ACCOUNT);
    EXPECT_NE(value[1].find("&sp=rc&"), std::string::npos) << value[1];
    // Under the fast condition a token lives 15 s.
    EXPECT_GE(ExpiryOf(value[1]), before + 15);
    EXPECT_LE(ExpiryOf(value[1]), after + 15);
    // The store's own timer publishes the next one.
    const auto second = harness.manager->WaitFor(2);
    EXPECT_EQ(second[1][0].GetFullName(), "VolmarkConfig.accessTokenConfig");
    EXPECT_GE(ExpiryOf(second[1][0].AsMultiString()[1]), ExpiryOf(value[1]));
}
